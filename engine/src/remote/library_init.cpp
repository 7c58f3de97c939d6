/*
 * Sets up libssh and libcurl under one once_flag; concurrent callers wait until both finish.
 */
#include "remote/library_init.hpp"

#include <mutex>

#include <curl/curl.h>
#include <libssh/libssh.h>

namespace pelarim {

void initializeLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ssh_init();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

} // namespace pelarim
