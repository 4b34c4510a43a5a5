// Settings repositories by name; each notifies its modifications.
#pragma once

#include "KORBaseUnknown.h"
#include "KORHostExport.h"
#include "KORString.h"

class KOR_HOST_API KORSettingRepository : public KORBaseUnknown {
 public:
  // Sent by a repository after it changed; the data is the repository.
  static const char* const Repository_Modified;

  // One repository per name (borrowed), or null when the host has none of that name.
  static KORSettingRepository* GetRepository(const KORString& name, int flag, int accessType,
                                             void* settingController);
  virtual const KORString& GetName() const = 0;

 protected:
  KORSettingRepository();
  ~KORSettingRepository() override;
};
