#pragma once

// The calls go through a table of pointers, where the compiler's option type checks do not apply.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "vorb-base/shared_library.h"

namespace vorb::client {

// The functions of libcurl the hub and update clients use. libcurl and the dozens of libraries it
// needs are loaded on the first request, so that commands that never reach the hub (above all
// `vorb filter`, started twice per page) do not load them.
struct Libcurl {
  static constexpr const char* kSoname = "libcurl.so.4";
  decltype(&::curl_global_init) curl_global_init;
  decltype(&::curl_easy_init) curl_easy_init;
  decltype(&::curl_easy_cleanup) curl_easy_cleanup;
  decltype(&::curl_easy_reset) curl_easy_reset;
  decltype(&::curl_easy_setopt) curl_easy_setopt;
  decltype(&::curl_easy_getinfo) curl_easy_getinfo;
  decltype(&::curl_easy_perform) curl_easy_perform;
  decltype(&::curl_easy_strerror) curl_easy_strerror;
  decltype(&::curl_slist_append) curl_slist_append;
  decltype(&::curl_slist_free_all) curl_slist_free_all;

  // Binds the functions and initialises the library, once per process.
  explicit Libcurl(const base::SharedLibrary& lib) {
    VORB_BIND(lib, curl_global_init);
    VORB_BIND(lib, curl_easy_init);
    VORB_BIND(lib, curl_easy_cleanup);
    VORB_BIND(lib, curl_easy_reset);
    VORB_BIND(lib, curl_easy_setopt);
    VORB_BIND(lib, curl_easy_getinfo);
    VORB_BIND(lib, curl_easy_perform);
    VORB_BIND(lib, curl_easy_strerror);
    VORB_BIND(lib, curl_slist_append);
    VORB_BIND(lib, curl_slist_free_all);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }
};

// libcurl, loaded and initialised on the first call. Throws ChainedError naming the library when it
// cannot be loaded.
inline const Libcurl& libcurl() { return base::loaded_library<Libcurl>(); }

}  // namespace vorb::client
