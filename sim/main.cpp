// orv-sim: the instrument on a TCP port, for trying the program without the hardware.

#include <sys/stat.h>

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/curves.h"
#include "sim/server.h"

namespace {

using orvr::sim::Fault;
using orvr::sim::FaultMode;
using orvr::sim::Model;
using orvr::sim::Options;
using orvr::sim::Server;

// printf fills the one %d with Model::kMaxPoints, so the text must hold no other conversion and no
// bare percent sign.
constexpr const char* kUsage = R"(Usage: orv-sim [OPTION]...
Simulates the Orv measurement instrument: one request line per TCP connection.

  --listen ADDRESS:PORT  where to listen (default 127.0.0.1:49198; port 0 picks one)
  --version X.Y          firmware version in the VER reply (default 3.0)
  --busy-ms N            how long MEASURE keeps the instrument busy (default 2000;
                         -1: busy for ever)
  --points N             points per curve (default 1000, at most %d)
  --store DIR            directory FILESAVE writes to (default: the current one)
  --decimal C            decimal separator in curve values, "." or "," (default: that
                         of the system's number format, "." where it is neither)
  --mixed-units          power on in Electric mode with channels 1-3 holding acoustic
                         curves (dB SPL, the second value axis) and 4-6 electric ones
  --fault MODE[:COMMAND] misbehave on every request, or only on COMMAND (the exact
                         request text, e.g. "BUSY?;"); may be repeated. MODE is one of
                         refuse, silent, hang, nolf, close, reset, oversize, garbage,
                         delay:MS, flap:N:FAULT (N exchanges answered, then N failing
                         with FAULT, one of hang ... delay:MS, and so on) or
                         random:PERCENT:SEED (that share of exchanges failing with a
                         class drawn at random, the same for the same seed)
  --help                 this text

Every request received is printed on its own line. SIGINT or SIGTERM ends the program.
)";

// One parsed --fault option, passed to Server::setFault in the order the options were given.
struct FaultArg {
    FaultMode mode;
    std::string request;
};

// Address and port start at the listed defaults and change only through --listen.
struct Args {
    Options options;
    std::string address = "127.0.0.1";
    uint16_t port = 49198;
    std::vector<FaultArg> faults;
};

// Accepts only a non-empty text that is wholly one decimal int: "12" and "-1" pass, while "12x",
// "", "+5" and out-of-range values fail. The callers check the allowed range themselves.
bool ParseInt(std::string_view text, int& value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// "hang", "hang:BUSY?;", "delay:250", "delay:250:MODE?;", "flap:20:reset:BUSY?;".
std::optional<FaultArg> ParseFaultArg(const std::string& text) {
    FaultArg f;
    // The mode and the request text both come from ParseFaultMode, and any text it rejects makes
    // the whole option an error.
    if (!orvr::sim::ParseFaultMode(text, f.mode, &f.request)) {
        return std::nullopt;
    }
    return f;
}

// Returns an error text, or empty when the arguments are fine.
std::string Parse(int argc, char** argv, Args& a, bool& help) {
    // Options are read left to right, and a repeated option other than --fault overwrites the
    // earlier value. --help ends parsing where it stands, so an error in an option before it is
    // reported first.
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        std::optional<std::string> inlineValue;
        // Only an option starting with "--" splits at its first "=": "--points=500" becomes option
        // "--points" with value "500". "-h=x" stays whole and is reported as unknown.
        if (const auto eq = opt.find('='); opt.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = opt.substr(eq + 1);
            opt.resize(eq);
        }
        if (opt == "--help" || opt == "-h") {
            help = true;
            return {};
        }
        // --mixed-units takes no value, so "--mixed-units=1" falls through and is reported as an
        // unknown option.
        if (opt == "--mixed-units" && !inlineValue) {
            a.options.mixedUnits = true;
            continue;
        }
        static constexpr std::string_view kValued[] = {
            "--listen", "--version", "--busy-ms", "--points", "--store", "--decimal", "--fault"};
        if (std::find(std::begin(kValued), std::end(kValued), opt) == std::end(kValued)) {
            return "unknown option '" + opt + "'";
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return opt + " needs a value";
        }
        int n = 0;
        if (opt == "--listen") {
            // The last colon separates the port, so "::1:5000" keeps "::1" as the address. A
            // leading colon leaves no address and is refused.
            const auto colon = value.rfind(':');
            if (colon == std::string::npos || colon == 0 ||
                !ParseInt(std::string_view(value).substr(colon + 1), n) || n < 0 || n > 65535) {
                return "--listen wants ADDRESS:PORT, got '" + value + "'";
            }
            a.address = value.substr(0, colon);
            a.port = static_cast<uint16_t>(n);
        } else if (opt == "--version") {
            // A line break in the version is refused, because the text goes into the VER reply
            // line.
            if (value.empty() || value.find_first_of("\r\n") != std::string::npos) {
                return "--version wants a version such as 3.0";
            }
            a.options.version = value;
        } else if (opt == "--busy-ms") {
            // -1 is the only value below zero that passes; -2 is an error.
            if (!ParseInt(value, n) || n < -1) {
                return "--busy-ms wants a number of milliseconds (or -1), got '" + value + "'";
            }
            a.options.busyMs = n;
        } else if (opt == "--points") {
            if (!ParseInt(value, n) || n < 1) {
                return "--points wants a positive number, got '" + value + "'";
            }
            // A count above Model::kMaxPoints is lowered with a warning instead of being refused,
            // and parsing goes on.
            if (n > Model::kMaxPoints) {
                std::cerr << "orv-sim: --points " << n << " lowered to " << Model::kMaxPoints
                          << ", the most a reply line can carry\n";
                n = Model::kMaxPoints;
            }
            a.options.points = n;
        } else if (opt == "--store") {
            struct stat st {};
            // The directory must already exist when the program starts. stat follows symbolic
            // links, so a link to a directory is accepted.
            if (::stat(value.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                return "--store: '" + value + "' is not a directory";
            }
            a.options.storeDir = value;
        } else if (opt == "--decimal") {
            if (value != "." && value != ",") {
                return "--decimal wants \".\" or \",\", got '" + value + "'";
            }
            a.options.decimalPoint = value[0];
        } else if (opt == "--fault") {
            const auto f = ParseFaultArg(value);
            if (!f) {
                return "--fault: unknown fault '" + value + "'";
            }
            a.faults.push_back(*f);
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    // Written as the user's own numbers, so OrvR on the same system reads the curves.
    args.options.decimalPoint = orvr::sim::DecimalPointFor(QLocale::system());
    bool help = false;
    // Exit status is 2 for bad arguments, 1 when listening fails, and 0 after --help or a stop
    // signal.
    if (const std::string error = Parse(argc, argv, args, help); !error.empty()) {
        std::cerr << "orv-sim: " << error << "\nTry 'orv-sim --help'.\n";
        return 2;
    }
    if (help) {
        std::printf(kUsage, Model::kMaxPoints);
        return 0;
    }

    // Blocked before the server's thread starts, so it inherits the mask and the
    // signals arrive only at sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, a write to a peer that has closed fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    Server server(args.options);
    // All faults are registered before listening starts.
    for (const FaultArg& f : args.faults) {
        server.setFault(f.mode, f.request);
    }
    if (!server.listen(args.address, args.port)) {
        std::cerr << "orv-sim: cannot listen on " << args.address << ":" << args.port << "\n";
        return 1;
    }
    // Echo is switched on only once listening has succeeded. The ready line prints port(), so with
    // port 0 it shows the port actually picked.
    server.setEcho(true);
    std::cout << "orv-sim " << args.options.version << " listening on " << args.address << ":"
              << server.port() << std::endl;

    int signal = 0;
    // Blocks the main thread until SIGINT or SIGTERM arrives; which of the two it was is not used.
    sigwait(&stopSignals, &signal);
    // The server is stopped before the closing line is printed, so "stopped" appears only after
    // stop() has returned.
    server.stop();
    std::cout << "orv-sim stopped" << std::endl;
    return 0;
}
