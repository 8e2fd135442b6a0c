// Numbers of the menu, tool bar and accelerator commands. The windows no longer route by them,
// but they stay the commands' identities: each action carries its number, and settings, scripts
// and tests name commands by it.
#pragma once

namespace korvex::shell::ids {

inline constexpr int kFileNew = 57600;
inline constexpr int kFileOpen = 57601;
inline constexpr int kFileSave = 57603;
inline constexpr int kFileSaveAs = 57604;
inline constexpr int kFilePrint = 57607;
inline constexpr int kFileMru1 = 57616;  // File1; File2..File4 follow
inline constexpr int kEditCopy = 57634;
inline constexpr int kEditCut = 57635;
inline constexpr int kEditPaste = 57637;
inline constexpr int kEditUndo = 57643;
inline constexpr int kAppAbout = 57664;
inline constexpr int kAppExit = 57665;
inline constexpr int kNextPane = 57680;
inline constexpr int kPrevPane = 57681;
inline constexpr int kViewToolBar = 59392;
inline constexpr int kViewStatusBar = 59393;
inline constexpr int kHardwareSettings = 32772;
// View, Language: the window's language from the next start.
inline constexpr int kViewLanguageJapanese = 32800;
inline constexpr int kViewLanguageEnglish = 32801;
inline constexpr int kViewTrend = 32810;

}  // namespace korvex::shell::ids
