// Command headers (toolbar and menu entries), their arguments, and boxed integers.
#pragma once

#include "KORBaseUnknown.h"
#include "KORHostExport.h"
#include "KORString.h"

class KORMetaClass;

// One argument of a header: a key and a counted value.
class KOR_HOST_API KORAfrCommandHeaderArg : public KORBaseUnknown {
 public:
  KORAfrCommandHeaderArg(const KORString& id, const KORBaseUnknown_var& value);
  ~KORAfrCommandHeaderArg() override;
  const KORString& GetID() const;
  const KORBaseUnknown_var& GetValue() const;
  void SetValue(const KORBaseUnknown_var& value);

 private:
  KORString _id;
  KORBaseUnknown_var _value;
};

class KORAfrCommandHeaderArgs;

// Iterates the entries of an argument set in the order they were first set.
class KOR_HOST_API KORAfrCommandHeaderArgsIterator : public KORBaseUnknown {
 public:
  explicit KORAfrCommandHeaderArgsIterator(KORAfrCommandHeaderArgs* args);
  ~KORAfrCommandHeaderArgsIterator() override;
  // The index of the entry now current (borrowed into `entry`), or -1 past the end.
  int First(KORAfrCommandHeaderArg*& entry);
  int Next(KORAfrCommandHeaderArg*& entry);

 private:
  KORAfrCommandHeaderArgs* _args;
  int _index;
};

class KOR_HOST_API KORAfrCommandHeaderArgs : public KORBaseUnknown {
 public:
  KORAfrCommandHeaderArgs();
  ~KORAfrCommandHeaderArgs() override;
  // Sets (or replaces) the entry `id`. `mode` is the host's argument mode.
  void Set(const KORString& id, const KORBaseUnknown_var& value, int mode);
  // The value of entry `id`, empty when there is none.
  KORBaseUnknown_var Get(const KORString& id) const;
  // A new iterator; the caller holds one reference and releases it.
  KORAfrCommandHeaderArgsIterator* CreateIterator();
  int Count() const;
  KORAfrCommandHeaderArg* At(int index) const;

 private:
  struct Data;
  Data* _data;
};

// The arguments of the header whose command is being created, or null.
KOR_HOST_API KORAfrCommandHeaderArgs* KORAfrGetArguments();

class KOR_HOST_API KORBoxingOfint : public KORBaseUnknown {
 public:
  explicit KORBoxingOfint(int value);
  ~KORBoxingOfint() override;
  KORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  static KORMetaClass* MetaObject();
  // 0 and `value` set when `boxed` holds a boxed integer; -1 otherwise.
  static int Unbox(const KORBaseUnknown_var& boxed, int& value);

 private:
  int _value;
};

class KOR_HOST_API KORCommandHeader : public KORBaseUnknown {
 public:
  enum KORAfrHeaderBehavior { KORAfrHeaderDefault = 0, KORAfrHeaderCheck = 1, KORAfrHeaderRadio = 2 };

  // Enters the header into the host's header list, which holds one reference to it.
  KORCommandHeader(const KORString& headerName, const KORString& moduleName,
                   const KORString& commandClass, void* argument, int state);
  // The host's copy of a header: same settings, the same (shared) argument set; not listed.
  KORCommandHeader(const KORCommandHeader& other);
  ~KORCommandHeader() override;
  KORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  static KORMetaClass* MetaObject();

  // The copy operation the host calls to duplicate a header.
  virtual KORCommandHeader* Clone();
  // The framework the header's class belongs to.
  virtual const char* GetFrameworkName() const;

  const KORString& GetHeaderName() const;
  const KORString& GetModuleName() const;
  const KORString& GetCommandClass() const;

  void SetResourceFile(const KORString& resourceFile);
  void SetCommandHeaderAlwaysAvailable();
  void SetBehavior(int behavior);
  void SetIconName(const KORString& iconName, int iconKind);
  const KORString& GetIconName(int iconKind) const;
  void SetAccelerator(const KORString& accelerator);
  const KORString& GetAccelerator() const;
  void SetCmdState(int state);
  int GetCmdState() const;
  void SetAvailable(int available);
  int IsAvailable() const;
  void SetTitle(const KORUnicodeString& title);
  KORUnicodeString GetTitle() const;
  // The header's argument set; the caller holds one reference and releases it.
  KORAfrCommandHeaderArgs* GetArgs();

  // The header of that name in the host's header list (borrowed), or null.
  static KORCommandHeader* GetHeaderFromList(const KORString& headerName, int flag);

 private:
  struct Data;
  Data* _data;
};
