#include "update/curl_library.h"

#include <dlfcn.h>

namespace {

// The name the system gives libcurl's current interface; it has not changed since 2006.
constexpr char CURL_SONAME[] = "libcurl.so.4";

template <typename Function>
bool resolve(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

}  // namespace

std::optional<CurlLibrary> CurlLibrary::load(const char* soname) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return std::nullopt;
    }
    CurlLibrary library;
    const bool complete = resolve(handle, "curl_global_init", library.global_init) &&
                          resolve(handle, "curl_easy_init", library.easy_init) &&
                          resolve(handle, "curl_easy_setopt", library.easy_setopt) &&
                          resolve(handle, "curl_easy_perform", library.easy_perform) &&
                          resolve(handle, "curl_easy_getinfo", library.easy_getinfo) &&
                          resolve(handle, "curl_easy_cleanup", library.easy_cleanup);
    if (!complete) {
        dlclose(handle);
        return std::nullopt;
    }
    // Kept open for the life of the program, as a linked library would be.
    return library;
}

const CurlLibrary* CurlLibrary::get() {
    // Initialised once: curl_global_init must not race, and the check thread and the GUI thread
    // both make requests.
    static const std::optional<CurlLibrary> library = []() -> std::optional<CurlLibrary> {
        std::optional<CurlLibrary> loaded = load(CURL_SONAME);
        if (loaded && loaded->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            return std::nullopt;
        }
        return loaded;
    }();
    return library ? &*library : nullptr;
}
