#pragma once

#include <curl/curl.h>
#include <memory>
#include <mutex>

// A libcurl easy handle that cleans itself up.
namespace core {

struct EasyHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

// A new handle, made after libcurl's global set-up (once per process, as
// libcurl asks before any thread makes a handle); empty when libcurl cannot
// make one.
inline EasyHandle easyHandle() {
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return EasyHandle(curl_easy_init());
}

} // namespace core
