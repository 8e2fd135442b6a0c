// LED light sources: levels, switch masks, names, V/C readings and board temperature.
#include "KorvexUsbIf.h"
#include "core.h"
#include "kinds.h"

using namespace korvex::usbif;
namespace k = korvex::usbif::kinds;

namespace {

constexpr int kAckCapacity = 2;
constexpr int kBankSize = korvex::family::kLedBankSize;
constexpr int kNamesSize = korvex::family::kLedNamesBytes;

// These three helpers look the kind up in the family table. The exports call them only after
// KindIn has accepted the slot as an LED source.
int LevelBytes(int kind) {
    return korvex::family::LedBlockOf(kind).levelBytes;
}
int MaskBytes(int kind) {
    return korvex::family::LedBlockOf(kind).maskBytes;
}
int banks(int kind) {
    return korvex::family::LedBlockOf(kind).banks;
}

// Kind 23 keeps its 96 levels in three banks of 32, each with its own command letter.
constexpr char kReadBank[] = {'D', 'E', 'F'};
// Both letter tables are indexed by bank number and have three entries, so a kind with more banks
// needs more letters here first.
constexpr char kWriteBank[] = {'d', 'e', 'f'};

}  // namespace

extern "C" {

int GetDeviceLED(int index, unsigned char* levels) {
    if (!KindIn(index, k::kLedSources) || levels == nullptr) {
        return 0;
    }
    const int kind = CachedKind(index);
    // Sources with one bank move all their levels in one frame; `levels` must hold the number of
    // bytes the table gives for the kind.
    if (banks(kind) == 1) {
        const int n = LevelBytes(kind);
        return exchange(index, Frame('D', n), levels, n);
    }
    // The counts are added up, so a complete read of three banks returns 96. A bank that does not
    // answer adds 0 and the next ones are still requested, so a total of 64 does not say which
    // bank is missing.
    int total = 0;
    for (int bank = 0; bank < banks(kind); ++bank) {
        // Bank 1, for example, is asked with 'E' and stored from levels + 32.
        total += exchange(index, Frame(kReadBank[bank], kBankSize), levels + bank * kBankSize,
                          kBankSize);
    }
    return total;
}

int SetDeviceLED(int index, const unsigned char* levels) {
    if (!KindIn(index, k::kLedSources) || levels == nullptr) {
        return 0;
    }
    const int kind = CachedKind(index);
    if (banks(kind) == 1) {
        const int n = LevelBytes(kind);
        return command(index, Frame('d', n).bytes(levels, n), kAckCapacity);
    }
    // This adds up acknowledgement bytes, not levels written: with at most two per bank, three
    // banks return no more than 6.
    int total = 0;
    for (int bank = 0; bank < banks(kind); ++bank) {
        total += command(
            index, Frame(kWriteBank[bank], kBankSize).bytes(levels + bank * kBankSize, kBankSize),
            kAckCapacity);
    }
    return total;
}

int GetDeviceLEDSW(int index, unsigned char* mask) {
    if (!KindIn(index, k::kLedSources) || mask == nullptr) {
        return 0;
    }
    // The mask length depends on the kind and serves both as the frame's second argument and as
    // the most that is read into `mask`.
    const int n = MaskBytes(CachedKind(index));
    return exchange(index, Frame('S', n), mask, n);
}

int SetDeviceLEDSW(int index, const unsigned char* mask) {
    if (!KindIn(index, k::kLedSources) || mask == nullptr) {
        return 0;
    }
    const int n = MaskBytes(CachedKind(index));
    return command(index, Frame('s', n).bytes(mask, n), kAckCapacity);
}

int GetDeviceLEDVC(int index, unsigned short* v, unsigned short* c) {
    if (!KindIn(index, k::kThreeBankLedSource) || v == nullptr || c == nullptr) {
        return 0;
    }
    // `v` comes from the first two bytes and `c` from the next two. Both are written even after an
    // empty reply, then as 0, so check the returned count.
    std::uint8_t reply[4] = {};
    const int count = exchange(index, Frame('C', 4), reply, sizeof reply);
    *v = Le16At(reply);
    *c = Le16At(reply + 2);
    return count;
}

int GetDeviceLEDName(int index, char* names48) {
    if (!KindIn(index, k::kNamedLedSource) || names48 == nullptr) {
        return 0;
    }
    // The names are one raw block of kNamesSize bytes, stored without adding a terminator.
    return exchange(index, Frame('W', kNamesSize), names48, kNamesSize);
}

int SetDeviceLEDName(int index, const char* names48) {
    if (!KindIn(index, k::kNamedLedSource) || names48 == nullptr) {
        return 0;
    }
    // The whole block is copied from `names48` whatever it holds; a NUL does not end it. The
    // caller must therefore supply all kNamesSize bytes, not just a short string.
    return command(index, Frame('w', kNamesSize).bytes(names48, kNamesSize), kAckCapacity);
}

int GetDeviceLEDTemp(int index, short* temperature) {
    // The gate applied is the one in GetDeviceTemp, kThermometers, not kLedSources.
    return GetDeviceTemp(index, temperature);
}

}  // extern "C"
