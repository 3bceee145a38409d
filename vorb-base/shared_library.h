#pragma once

namespace vorb::base {

// A shared library opened at run time (dlopen) rather than at start-up, so that a command that
// never uses it does not pay for loading it and everything it depends on. The library stays loaded
// for the rest of the process.
class SharedLibrary {
 public:
  // Opens `soname`, resolving all its symbols now. Throws ChainedError "cannot load SONAME" with
  // the loader's reason as its cause.
  explicit SharedLibrary(const char* soname);

  // The address of the function `name`. Throws ChainedError naming the library and the symbol.
  void* find(const char* name) const;

  // Sets `fn` to the function `name`, typed as declared by the library's header.
  template <typename F>
  void bind(F*& fn, const char* name) const {
    fn = reinterpret_cast<F*>(find(name));
  }

 private:
  const char* soname_;
  void* handle_;
};

// Binds the member `fn` of a function table to the function of the same name in `lib`.
#define VORB_BIND(lib, fn) (lib).bind(fn, #fn)

// The table `Api` of a library's functions, loaded on the first call and shared by every later
// one; concurrent first calls load it once. `Api` names its library in `Api::kSoname` and binds its
// members in a constructor taking the opened SharedLibrary. When loading fails, the ChainedError is
// thrown to the caller and the next call tries again.
template <typename Api>
const Api& loaded_library() {
  static const Api api{SharedLibrary(Api::kSoname)};
  return api;
}

}  // namespace vorb::base
