// The shipped nginx site in front of a service process, as the tests and the
// load benchmark run it: real nginx, on a free loopback port.
#pragma once

#include "support/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvanth::account::test {

inline const char* const kNginx = "/usr/sbin/nginx";

// A loopback port no one listened on when asked.
int freePort();

// nginx in the foreground, one process, all its files in `dir`; dies with the process that started it.
class NginxProcess
{
public:
    NginxProcess(const std::filesystem::path& dir, const std::string& site)
    {
        std::ofstream(dir / "site.conf") << site;
        std::ofstream(dir / "nginx.conf")
            << "daemon off;\nmaster_process off;\nuser root;\nworker_processes 1;\n"
            << "error_log " << (dir / "error.log").string() << " warn;\npid " << (dir / "nginx.pid").string()
            << ";\nevents { worker_connections 4096; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << (dir / "body").string() << ";\n"
            << "  proxy_temp_path " << (dir / "proxy").string() << ";\n"
            << "  fastcgi_temp_path " << (dir / "fastcgi").string() << ";\n"
            << "  uwsgi_temp_path " << (dir / "uwsgi").string() << ";\n"
            << "  scgi_temp_path " << (dir / "scgi").string() << ";\n"
            << "  include " << (dir / "site.conf").string() << ";\n}\n";
        const std::string conf = (dir / "nginx.conf").string();
        const std::string prefix = dir.string() + "/";
        const std::string log = (dir / "stderr.log").string();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execl(kNginx, kNginx, "-p", prefix.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~NginxProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool running() { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

// Texts of the site replaced for a run, each of which must be in it.
using SiteChanges = std::vector<std::pair<std::string, std::string>>;

// The shipped site, pointed at `service` and at its certificate, on a free
// loopback port. A free port can be taken by another test's server before
// nginx binds it: the listener is known to be nginx once a handshake with
// this service's own certificate succeeds, else another port is tried.
std::unique_ptr<NginxProcess> startSite(const ServiceProcess& service, const std::filesystem::path& dir,
                                        int& port, const SiteChanges& changes = {});

} // namespace quorvanth::account::test
