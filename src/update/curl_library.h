#pragma once

#include <curl/curl.h>

#include <optional>

// libcurl's entry points, looked up when the first request is made instead of bound when the
// program starts. libcurl brings TLS, LDAP, Kerberos and SSH libraries whose loading made up
// a tenth of every start, for an update check that comes later on a thread of its own.
struct CurlLibrary {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;

    // The system's libcurl, loaded and initialised on the first call from any thread; nullptr
    // when it cannot be loaded, and every request then fails as one without a network would.
    static const CurlLibrary* get();
    // The entry points of the library `soname`; empty when it is missing or lacks one of them.
    static std::optional<CurlLibrary> load(const char* soname);
};
