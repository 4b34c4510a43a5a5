// Message catalogs: user texts by catalog and key.
#pragma once

#include "KORHostExport.h"
#include "KORString.h"

class KOR_HOST_API KORMsgCatalog {
 public:
  // The catalog's text for the key with "/P1".."/Pn" replaced by the parameters,
  // or the default when the catalog or the key is missing. A key present with an
  // empty text gives the empty text.
  static KORUnicodeString BuildMessage(const KORString& catalog, const KORString& key,
                                       const KORUnicodeString* parameters, int parameterCount,
                                       const KORUnicodeString& defaultText);
};
