// The words of the plain C++ code in the window's language. That code writes its sentences in
// Japanese, the program's own language, as templates with numbered places ("装置 %1 が応答しま
// せん"); the window installs a hook that looks each template up in Qt's translations, so the
// same .ts files carry them as the widgets' tr() texts. Without a hook (lvtool, the tests of the
// plain code) every text stays Japanese.
//
// The translation tools find the templates by these names: Tr("Context", "text") is read as
// QCoreApplication::translate and LV_TRANSLATE_NOOP as QT_TRANSLATE_NOOP (see the lupdate
// target in translations/CMakeLists.txt). Both take string literals only.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Marks a text of a table made at compile time (a dialog template's captions) for translation
// and leaves it as it is; the code that shows an entry passes it through Translated().
#define LV_TRANSLATE_NOOP(context, text) text

namespace korvex::view {

// The text for `source` in `context` in the window's language.
using TranslateHook = std::string (*)(const char* context, const char* source);

// Installs the hook (nullptr: texts stay Japanese). Call before any thread asks for a text.
void SetTranslateHook(TranslateHook hook);

// `source` in the window's language. Called with literals so the tools can see them.
std::string Tr(const char* context, const char* source);
// The same for a text that was marked with LV_TRANSLATE_NOOP elsewhere.
std::string Translated(const char* context, std::string_view source);

// `pattern` with each %1 to %9 replaced by that argument, in one pass: an argument that holds
// "%2" itself (a file name) stays as it is. A % not followed by a digit, or by one past the
// arguments given, stays too.
std::string Arg(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace korvex::view
