/*
 * Parses a KORVEX_SIM description into a list of device configurations. ParseDescription splits
 * the text at commas, trims each entry and hands it to ParseEntry, which reads the kind code and
 * then the colon-separated options. An entry reports its first problem as text, and the caller
 * turns that into one line of `errors`. One bad entry empties the whole result, whereas too many
 * good ones only shorten it. The position of an entry in the list becomes its device index, which
 * is why the order is kept throughout.
 */
#include "sim/config.h"

#include <charconv>
#include <cmath>

namespace korvex::sim {
namespace {

constexpr std::string_view kDemo = "demo";
constexpr std::string_view kDemoEntries[] = {"29", "4"};

// Strips spaces and tabs at both ends only. The result is a view into the caller's text, so it
// lives no longer than that text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// The whole text has to be digits: "12x" stops before the end and is refused, as are "+5", "-1",
// an empty text and a number too large for 64 bits.
std::optional<std::uint64_t> ParseCount(std::string_view s) {
    std::uint64_t value = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, value);
    if (s.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// Accepts a sign and an exponent, such as "-0.4" or "1e-3". The finite check is needed because
// from_chars also reads "inf" and "nan".
std::optional<double> ParseDecimal(std::string_view s) {
    double value = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, value);
    if (s.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Texts travel as bytes of a reply; keep them printable so a terminal shows what a device says.
bool printable(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            return false;
        }
    }
    return true;
}

// Parses one entry; returns the reason it is malformed, or an empty text.
std::string ParseEntry(std::string_view entry, DeviceConfig& out) {
    out.entry = std::string(entry);
    if (entry.empty()) {
        return "empty entry";
    }
    std::string_view rest = entry;
    const std::size_t colon = rest.find(':');
    const std::string_view kindText = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);

    const auto kind = ParseCount(kindText);
    if (!kind) {
        return "kind code \"" + std::string(kindText) + "\" is not a number";
    }
    // The range is tested on the 64-bit value before the cast to int; otherwise 4294967300 could
    // wrap round to 4 and pass as a head.
    if (*kind > family::kMaxKind || family::FamilyOf(static_cast<int>(*kind)) == Family::None) {
        return "no virtual instrument of kind " + std::string(kindText);
    }
    out.kind = static_cast<int>(*kind);
    const bool head = family::IsHead(out.kind);

    // `colon` does not change inside the loop: it only skips the loop for an entry without
    // options, and the break after the last option ends it. A trailing colon, as in "4:", leaves
    // one empty option, which is refused as unknown.
    while (colon != std::string_view::npos) {
        const std::size_t next = rest.find(':');
        const std::string_view option = rest.substr(0, next);
        // Split at the first '=', so "name=a=b" gives the value "a=b". A missing '=' and an empty
        // value both leave `value` empty; `hasValue` tells them apart.
        const std::size_t eq = option.find('=');
        const std::string_view key = option.substr(0, eq);
        const bool hasValue = eq != std::string_view::npos;
        const std::string_view value = hasValue ? option.substr(eq + 1) : std::string_view{};

        // An empty value, as in "name=", is accepted and sets the field to an empty text, which
        // differs from leaving the field unset. The limit counts bytes.
        auto text = [&](std::optional<std::string>& field, std::size_t limit) -> std::string {
            if (!hasValue) {
                return "option " + std::string(key) + " needs a value";
            }
            if (value.size() > limit) {
                return "option " + std::string(key) + " longer than " + std::to_string(limit) +
                       " characters";
            }
            if (!printable(value)) {
                return "option " + std::string(key) + " holds a character that is not printable";
            }
            field = std::string(value);
            return {};
        };
        auto count = [&](std::optional<std::uint64_t>& field) -> std::string {
            const auto n = hasValue ? ParseCount(value) : std::nullopt;
            if (!n) {
                return "option " + std::string(key) + " needs a whole number";
            }
            field = n;
            return {};
        };
        // Returns an empty text for a head and the refusal otherwise, so its result can serve
        // directly as `problem`.
        auto headOnly = [&]() -> std::string {
            return head ? std::string{}
                        : "option " + std::string(key) + " applies to spectrometer heads only";
        };

        std::string problem;
        if (key == "serial") {
            problem = headOnly();
            if (problem.empty()) {
                problem = text(out.serial, kMaxSerialText);
            }
        } else if (key == "version") {
            problem = text(out.version, kMaxIdentityText);
        } else if (key == "name") {
            problem = text(out.name, kMaxIdentityText);
        } else if (key == "erased" && !hasValue) {
            problem = headOnly();
            out.erased = true;
        } else if (key == "seed") {
            problem = count(out.seed);
        } else if (key == "noise" && (value == "0" || value == "1")) {
            out.noise = value == "1";
        } else if (key == "noise") {
            problem = "option noise takes 0 or 1";
        } else if (key == "unplug_after") {
            problem = count(out.unplugAfter);
        } else if (key == "stall_after") {
            problem = count(out.stallAfter);
        } else if (key == "pace" && (value == "real" || value == "fast")) {
            problem = headOnly();
            out.paceReal = value == "real";
        } else if (key == "pace") {
            problem = "option pace takes real or fast";
        } else if (key == "garble") {
            const auto p = hasValue ? ParseDecimal(value) : std::nullopt;
            // Both ends are allowed: 0 never garbles and 1 garbles every reply.
            if (p && *p >= 0.0 && *p <= 1.0) {
                out.garble = *p;
            } else {
                problem = "option garble needs a probability from 0 to 1";
            }
        } else if (key == "cal") {
            problem = headOnly();
            const auto nm = hasValue ? ParseDecimal(value) : std::nullopt;
            // An earlier refusal from headOnly is kept, so a device that is not a head is told
            // that rather than given a range. The message below spells out the limits as text and
            // has to follow kMaxCalibrationOffsetNm if that changes.
            if (problem.empty() && nm && std::abs(*nm) <= kMaxCalibrationOffsetNm) {
                out.calibrationOffsetNm = *nm;
            } else if (problem.empty()) {
                problem = "option cal needs an offset in nm from -50 to 50";
            }
        } else if (key == "exposure") {
            problem = headOnly();
            const auto us = hasValue ? ParseCount(value) : std::nullopt;
            // The bounds are checked on the 64-bit count, so the narrowing to 32 bits below cannot
            // lose anything: 60000000 passes and 60000001 is refused. The message repeats both
            // limits as text.
            if (problem.empty() && us && *us >= kMinHeadExposureUs &&
                *us <= static_cast<std::uint64_t>(kMaxHeadExposureUs)) {
                out.exposureUs = static_cast<std::int32_t>(*us);
            } else if (problem.empty()) {
                problem = "option exposure needs microseconds from 1 to 60000000";
            }
        } else {
            problem = "unknown option \"" + std::string(option) + "\"";
        }
        if (!problem.empty()) {
            return problem;
        }
        if (next == std::string_view::npos) {
            break;
        }
        rest = rest.substr(next + 1);
    }
    return {};
}

}  // namespace

// `errors` should be empty on entry, because any text in it at the end of parsing refuses the
// whole description. An empty description counts as one empty entry and is refused as well.
std::vector<DeviceConfig> ParseDescription(std::string_view description, std::string& errors) {
    std::vector<DeviceConfig> configs;
    // Only "none" by itself means an empty bench; in "none,4" it is read as a kind code and
    // refused.
    if (trim(description) == "none") {
        return configs;  // a bench with no instruments, without touching USB
    }
    int position = 0;
    // The entry is stored only when it parsed without a problem, so a half-filled configuration
    // never gets into the list.
    auto add = [&](std::string_view entry) {
        DeviceConfig config;
        const std::string problem = ParseEntry(entry, config);
        if (problem.empty()) {
            configs.push_back(std::move(config));
        } else {
            errors += "KORVEX_SIM: entry " + std::to_string(position) + " \"" + std::string(entry) +
                      "\": " + problem + "\n";
        }
    };
    std::string_view rest = description;
    for (;;) {
        // Counts entries as written, from 1, so both devices of "demo" share one number: in
        // "demo,x" the bad entry is reported as 2, although two devices came before it.
        ++position;
        const std::size_t comma = rest.find(',');
        const std::string_view entry = trim(rest.substr(0, comma));
        if (entry == kDemo) {
            for (const std::string_view demo : kDemoEntries) {
                add(demo);
            }
        } else {
            add(entry);
        }
        if (comma == std::string_view::npos) {
            // Checked after the entry is added, so the text behind the last comma is parsed too;
            // "4," therefore ends in an empty entry and is refused.
            break;
        }
        rest = rest.substr(comma + 1);
    }
    if (!errors.empty()) {
        // Leaving out only the bad entries would give every later device another index, and a
        // script would then talk to the wrong instrument without a word.
        errors += "KORVEX_SIM refused: no virtual instruments\n";
        return {};
    }
    // Comes after the refusal above, so a malformed entry beyond the tenth still refuses
    // everything. Six times "demo" makes twelve devices: the first ten are kept and the message
    // counts 2. Here `errors` holds text although devices are returned, so a caller cannot take
    // text in it to mean an empty list.
    if (configs.size() > kMaxDevices) {
        errors += "KORVEX_SIM: " + std::to_string(configs.size() - kMaxDevices) +
                  " device(s) after the tenth left out: only device indices 0 to 9 exist\n";
        configs.resize(kMaxDevices);
    }
    return configs;
}

}  // namespace korvex::sim
