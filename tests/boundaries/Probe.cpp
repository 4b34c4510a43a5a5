// A translation unit that includes one header, compiled against one room's headers target alone.
#include VRTTC_PROBE_HEADER
