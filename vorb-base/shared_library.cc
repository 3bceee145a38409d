/*
 * Opens a shared library with dlopen and looks up its symbols, turning each failure into a
 * ChainedError that carries the loader's own text.
 */
#include "vorb-base/shared_library.h"

#include <dlfcn.h>

#include <string>

#include "vorb-base/error.h"

namespace vorb::base {
namespace {

std::string loader_reason() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown reason";
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname)
    : soname_(soname), handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    throw ChainedError(loader_reason()).context(std::string("cannot load ") + soname);
  }
}

void* SharedLibrary::find(const char* name) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) {
    throw ChainedError(loader_reason())
        .context(std::string("cannot find `") + name + "` in " + soname_);
  }
  return address;
}

}  // namespace vorb::base
