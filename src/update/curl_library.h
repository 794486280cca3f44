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

    // Typed doors to curl_easy_setopt, whose arguments nothing checks once it is called through a
    // pointer: each takes the very type libcurl reads for the option (a long, never an int).
    void set(CURL* curl, CURLoption option, long value) const { easy_setopt(curl, option, value); }
    void set(CURL* curl, CURLoption option, const char* text) const { easy_setopt(curl, option, text); }
    void set(CURL* curl, CURLoption option, void* data) const { easy_setopt(curl, option, data); }
    void set(CURL* curl, CURLoption option, curl_write_callback function) const {
        easy_setopt(curl, option, function);
    }
    void set(CURL* curl, CURLoption option, curl_xferinfo_callback function) const {
        easy_setopt(curl, option, function);
    }

    // The system's libcurl, loaded and initialised on the first call from any thread; nullptr
    // when it cannot be loaded, and every request then fails as one without a network would.
    static const CurlLibrary* get();
    // The entry points of the library `soname`; empty when it is missing or lacks one of them.
    static std::optional<CurlLibrary> load(const char* soname);
};
