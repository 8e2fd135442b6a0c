/* A plain C program that binds the library by export number, as the desktop program does, and
 * detects the first virtual instrument. Run from a folder holding only itself and the DLL. */
#include <stdio.h>
#include <windows.h>

typedef int(__cdecl* IndexFn)(int);

int main(void) {
    HMODULE dll = LoadLibraryA("KorvexUsbIf.dll");
    if (dll == NULL) {
        printf("cannot load KorvexUsbIf.dll: error %lu\n", (unsigned long)GetLastError());
        return 2;
    }
    /* 1 is DetectDevice, 5 GetDeviceKind, 9 CloseDevice. */
    IndexFn detect = (IndexFn)(void*)GetProcAddress(dll, MAKEINTRESOURCEA(1));
    IndexFn kind = (IndexFn)(void*)GetProcAddress(dll, MAKEINTRESOURCEA(5));
    IndexFn closeFn = (IndexFn)(void*)GetProcAddress(dll, MAKEINTRESOURCEA(9));
    if (detect == NULL || kind == NULL || closeFn == NULL) {
        printf("an export number is missing\n");
        return 3;
    }
    const int found = detect(0);
    const int k = kind(0);
    printf("detect=%d kind=%d close=%d\n", found, k, closeFn(0));
    FreeLibrary(dll);
    return found == 1 ? 0 : 4;
}
