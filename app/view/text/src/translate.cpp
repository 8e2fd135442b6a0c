/*
 * Sends texts through one hook shared by the whole process and fills their numbered places. The
 * hook is read at each call, so texts made earlier keep their language. Arg belongs after the
 * look-up, since the template is the key and a translation may reorder its places.
 */
#include "view/translate.h"

#include <atomic>
#include <vector>

namespace korvex::view {

namespace {

// The release store pairs with the acquire loads, so a thread that sees the hook also sees what
// was set up before it was installed.
std::atomic<TranslateHook> g_hook{nullptr};

}  // namespace

void SetTranslateHook(TranslateHook hook) {
    g_hook.store(hook, std::memory_order_release);
}

std::string Tr(const char* context, const char* source) {
    const TranslateHook hook = g_hook.load(std::memory_order_acquire);
    return hook == nullptr ? std::string(source) : hook(context, source);
}

std::string Translated(const char* context, std::string_view source) {
    const TranslateHook hook = g_hook.load(std::memory_order_acquire);
    if (hook == nullptr || source.empty()) {
        return std::string(source);
    }
    // Qt's look-up takes a terminated text; table entries are views of literals, but a view
    // promises no terminator.
    const std::string text(source);
    return hook(context, text.c_str());
}

std::string Arg(std::string_view pattern, std::initializer_list<std::string_view> args) {
    const std::vector<std::string_view> given(args);
    std::string out;
    out.reserve(pattern.size() + 16 * given.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(pattern[i + 1] - '1');
            // Only one digit is read, so "%12" is argument 1 followed by "2"; with one argument,
            // "%2" stays as written.
            if (n < given.size()) {
                out.append(given[n]);
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace korvex::view
