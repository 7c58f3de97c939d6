// What hostile JSON costs in CPU: bodies the account service receives and
// answers the app reads, shaped as objects of many members, lists of many
// elements or of many small objects, at 30k and 120k members. The service is
// its own process, reached over HTTPS (its CPU read from /proc); the app's
// answer decoding runs here. Parsing in time linear in the size gives a
// 120k/30k ratio near 4 (an early refusal, near 1); the target is under 5.
//
//   json_bench [rounds]
#include "features/auth/services/api_service.h"
#include "support/service_process.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using quorvanth::ApiService;
using quorvanth::account::test::ServiceProcess;

namespace {

std::string memberName(std::size_t i)
{
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return {alphabet[i % 62], alphabet[i / 62 % 62], alphabet[i / (62 * 62) % 62]};
}

std::string wideObject(std::size_t n)
{
    std::string text = "{";
    for (std::size_t i = 0; i < n; ++i)
        text += (i > 0 ? ",\"" : "\"") + memberName(i) + "\":0";
    return text + "}";
}

std::string longList(std::size_t n)
{
    std::string text = "[";
    for (std::size_t i = 0; i < n; ++i)
        text += i > 0 ? ",0" : "0";
    return text + "]";
}

std::string smallObjects(std::size_t n)
{
    std::string text = "[";
    for (std::size_t i = 0; i < n; ++i)
        text += (i > 0 ? ",{\"" : "{\"") + memberName(i) + "\":0}";
    return text + "]";
}

struct Shape
{
    const char* name;
    std::function<std::string(std::size_t)> make;
};

const std::vector<Shape> kShapes = {
    {"object of n members", wideObject},
    {"list of n elements", longList},
    {"list of n one-member objects", smallObjects},
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double serviceCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which ends at the last ')'.
    std::size_t at = text.rfind(')') + 2;
    std::vector<std::string> fields;
    while (at < text.size()) {
        const std::size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
    return double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

void printRow(const char* who, const char* shape, double small, double large)
{
    std::printf("%-8s %-30s %10.2f ms %10.2f ms %8.2f\n", who, shape, small * 1e3, large * 1e3,
                small > 0 ? large / small : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::filesystem::path dataDir =
        std::filesystem::temp_directory_path() / ("json_bench_" + std::to_string(getpid()));
    std::printf("CPU per body (mean of %d), 30k and 120k members, and their ratio (target < 5)\n", rounds);
    std::printf("%-8s %-30s %13s %13s %8s\n", "", "shape", "30k", "120k", "ratio");
    {
        ServiceProcess service(ACCOUNT_SERVICE_EXE,
                               {"serve", "--quiet", "--data-dir", (dataDir / "service").string(),
                                "--sign-ins-per-hour", "1000000", "--bodies-per-hour", "1000000"});
        httplib::SSLClient client("127.0.0.1", service.port);
        client.set_ca_cert_path(service.caFile.string());
        client.enable_server_certificate_verification(true);
        client.set_read_timeout(600, 0);
        for (const Shape& shape : kShapes) {
            double cost[2] = {0, 0};
            const std::size_t sizes[2] = {30'000, 120'000};
            for (int s = 0; s < 2; ++s) {
                const std::string body = "{\"email\":" + shape.make(sizes[s]) + "}";
                // The kernel counts CPU in ticks: the whole run is measured at once.
                const double before = serviceCpuSeconds(service.pid());
                for (int r = 0; r < rounds; ++r) {
                    if (!client.Post("/api/auth/login-e2ee", body, "application/json")) {
                        std::fprintf(stderr, "the service did not answer\n");
                        return 1;
                    }
                }
                cost[s] = (serviceCpuSeconds(service.pid()) - before) / rounds;
            }
            printRow("service", shape.name, cost[0], cost[1]);
        }
        service.stop();
    }
    for (const Shape& shape : kShapes) {
        double cost[2] = {0, 0};
        const std::size_t sizes[2] = {30'000, 120'000};
        for (int s = 0; s < 2; ++s) {
            const QByteArray body = QByteArray::fromStdString("{\"data\":" + shape.make(sizes[s]) + "}");
            for (int r = 0; r < rounds; ++r) {
                const double before = processCpuSeconds();
                try {
                    ApiService::decodeAnswer(200, body);
                } catch (const std::exception&) {
                    // Refused by its shape: what that cost is what is measured.
                }
                cost[s] += processCpuSeconds() - before;
            }
            cost[s] /= rounds;
        }
        printRow("app", shape.name, cost[0], cost[1]);
    }
    std::filesystem::remove_all(dataDir);
    return 0;
}
