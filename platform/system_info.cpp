/*
 * Answers questions about the machine by asking the kernel, /proc/cpuinfo and the locale settings.
 * Each query stands alone and keeps no state, so a repeated call reads everything again. A source
 * that fails mostly leaves the defaults of the returned struct, or an empty text, instead of an
 * error.
 */
#include "platform/system_info.h"

#include "platform/files.h"
#include "platform/paths.h"

#include <langinfo.h>
#include <sched.h>
#include <locale.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace platform {
namespace {

// Takes what follows the first colon, without leading blanks: "cpu MHz : 2893.202" gives
// "2893.202". A line with no colon or no value gives an empty string.
std::string FieldOf(const std::string& line)
{
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return {};
    std::size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
}

std::string CountryFromLocaleName(const std::string& name)
{
    // language[_TERRITORY][.codeset][@modifier]
    std::size_t underscore = name.find('_');
    // Two characters must follow the underscore: "en_U" has length 4, and 2 + 3 is more, so it
    // names no country. "de_AT.UTF-8" passes and gives "AT".
    if (underscore == std::string::npos || underscore + 3 > name.size()) return {};
    std::string country = name.substr(underscore + 1, 2);
    if (!std::isalpha(static_cast<unsigned char>(country[0])) ||
        !std::isalpha(static_cast<unsigned char>(country[1])))
        return {};
    for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return country;
}

} // namespace

OsVersion QueryOsVersion()
{
    OsVersion v;
    utsname names{};
    if (::uname(&names) != 0) return v;
    v.release = names.release;
    v.version = names.version;
    v.machine = names.machine;
    // Parsing stops at the first text that does not fit: "6.1.0-18-amd64" gives 6, 1 and 0.
    // Numbers not reached keep their 0.
    std::sscanf(names.release, "%d.%d.%d", &v.major, &v.minor, &v.build);
    return v;
}

bool Is64BitSystem()
{
    // This is the kernel's machine name, not the width of this process. It is empty when uname
    // fails, and the answer is then false.
    std::string machine = QueryOsVersion().machine;
    return machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" || machine == "s390x" ||
           machine == "riscv64";
}

int UsableProcessorCount()
{
    // A mask past the set's size (over 1024 processors) cannot be read this
    // way; the caller then falls back on the processors online.
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process id 0 stands for the calling thread.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}

ProcessorInfo QueryProcessor()
{
    ProcessorInfo info;
    info.count = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
    auto cpuinfo = ReadWholeFile("/proc/cpuinfo");
    if (!cpuinfo) return info;
    std::istringstream lines(*cpuinfo);
    std::string line;
    bool haveName = false, haveSpeed = false;
    // The file repeats its fields for each processor. The first of each kind counts, and reading
    // ends once both are found.
    while (std::getline(lines, line) && !(haveName && haveSpeed)) {
        if (!haveName && line.rfind("model name", 0) == 0) {
            info.name = FieldOf(line);
            haveName = true;
        } else if (!haveSpeed && line.rfind("cpu MHz", 0) == 0) {
            // The fraction is cut off: "2893.202" becomes 2893.
            info.megahertz = static_cast<int>(std::strtod(FieldOf(line).c_str(), nullptr));
            haveSpeed = true;
        }
    }
    return info;
}

MemoryInfo QueryMemory()
{
    MemoryInfo info;
    struct sysinfo si{};
    // totalram counts units of mem_unit bytes. Widening it before the multiplication keeps the
    // product from overflowing where long has 32 bits.
    if (::sysinfo(&si) == 0) info.physicalBytes = static_cast<uint64_t>(si.totalram) * si.mem_unit;
    // The user half of a 48-bit address space, as every 64-bit process here has.
    info.virtualBytes = sizeof(void*) == 8 ? (uint64_t{1} << 47) : (uint64_t{1} << 31);
    return info;
}

std::string LocaleCountryCode()
{
    locale_t locale = ::newlocale(LC_ADDRESS_MASK, "", static_cast<locale_t>(0));
    if (locale != static_cast<locale_t>(0)) {
        // The returned text belongs to the locale object, so it is copied before that is freed.
        std::string code = ::nl_langinfo_l(_NL_ADDRESS_COUNTRY_AB2, locale);
        ::freelocale(locale);
        if (!code.empty()) return code;
    }
    // Reached when the locale cannot be loaded or has no country code. The first variable that is
    // set and not empty decides alone, even if it names no country: LC_ALL=C with LANG=de_AT gives
    // an empty result.
    for (const char* name : {"LC_ALL", "LC_ADDRESS", "LANG"}) {
        auto value = GetEnv(name);
        if (value && !value->empty()) return CountryFromLocaleName(*value);
    }
    return {};
}

} // namespace platform
