/* KorvexUsbIf: access to the Korvex family of USB instruments.
 *
 * Every operation is one command frame written to bulk OUT 0x01 and one reply read from
 * bulk IN 0x81. Results are byte counts of the (last) reply read, 0 when the device's kind
 * does not serve the operation (then nothing is sent and outputs are untouched), and 1 or 0
 * for the open, close and motor operations. The first argument is a device index 0..9.
 *
 * Calls for one device index must not overlap; the library holds no locks.
 *
 * Time-outs: every transfer of a device index waits at most the last exposure known for it
 * plus one second (one second plus one second before any is known). The exposure is the one
 * last set with SetDeviceExposure or reported in full by GetDeviceExposure, either bounded
 * by 100 s, the longest the program sets, so no transfer waits longer than 101 s.
 * KORVEX_USB_TIMEOUT_MS replaces the rule with a fixed time-out.
 *
 * Frame reads: GetDeviceData and GetDeviceRealData of a head are a sequence of exchanges. An
 * exchange whose frame does not go out whole, or whose reply is empty (a time-out, a device
 * gone), ends the read at once with the result 0; the remaining requests are not sent.
 */
#ifndef KORVEX_USB_IF_H
#define KORVEX_USB_IF_H

#if defined(_WIN32)
/* Callers bind through the import library's stubs (or by export number), so the same
 * declarations serve the DLL and a program that links the library's objects directly. */
#if defined(KORVEX_USBIF_BUILDING)
#define KORVEX_API __declspec(dllexport)
#else
#define KORVEX_API
#endif
#else
#define KORVEX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Slots and transport */
KORVEX_API int DetectDevice(int index);
KORVEX_API int CloseDevice(int index);
KORVEX_API int WriteData(int index, const void* data, int length);
KORVEX_API int ReadData(int index, void* buffer, int length);
KORVEX_API int GetName(int index, char* buffer, int length);
KORVEX_API int GetVersionStr(int index, char* buffer, int length);

/* Spectrometer heads and identity */
KORVEX_API int GetDeviceName(int index, char* buffer, int length);
KORVEX_API int GetDeviceKind(int index);
KORVEX_API int GetDeviceVersion(int index, char* buffer, int length);
KORVEX_API int GetDeviceExposure(int index, double* exposure);
KORVEX_API int SetDeviceExposure(int index, double exposure);
KORVEX_API int GetDeviceData(int index, unsigned short* frame);
KORVEX_API int GetDeviceRealData(int index, float* frame);
KORVEX_API int GetDeviceEeprom(int index, int address, unsigned char* buffer, int count);
KORVEX_API int SetDeviceEeprom(int index, int address, const unsigned char* data, int count);
KORVEX_API int GetDeviceSerialNo(int index, unsigned char* buffer, int count);
KORVEX_API int SetDeviceSerialNo(int index, const unsigned char* data, int count);
KORVEX_API int GetDeviceComp(int index, unsigned char* record48);
KORVEX_API int SetDeviceComp(int index, const unsigned char* record48);
KORVEX_API int GetDeviceOffset(int index, int* offset);
KORVEX_API int SetDeviceOffset(int index, int offset);
KORVEX_API int GetDeviceTemp(int index, short* temperature);

/* LED light sources */
KORVEX_API int GetDeviceLED(int index, unsigned char* levels);
KORVEX_API int SetDeviceLED(int index, const unsigned char* levels);
KORVEX_API int GetDeviceLEDSW(int index, unsigned char* mask);
KORVEX_API int SetDeviceLEDSW(int index, const unsigned char* mask);
KORVEX_API int GetDeviceLEDVC(int index, unsigned short* v, unsigned short* c);
KORVEX_API int GetDeviceLEDName(int index, char* names48);
KORVEX_API int SetDeviceLEDName(int index, const char* names48);
KORVEX_API int GetDeviceLEDTemp(int index, short* temperature);

/* I/O, PWM and load cells */
KORVEX_API int GetDeviceIO(int index, int channel, int* value);
KORVEX_API int SetDeviceIO(int index, int channel, int value);
KORVEX_API int GetDevicePWM(int index, int channel, int* value);
KORVEX_API int SetDevicePWM(int index, int channel, int value);
KORVEX_API int GetDeviceLoad(int index, int channel, void* value4);
KORVEX_API int SetDeviceLoad(int index, int channel, int value);
KORVEX_API int GetDeviceLoadData(int index, void* data);
KORVEX_API int SetDeviceLoadTare(int index);
KORVEX_API int SetDeviceLoadCalib(int index, int value);
KORVEX_API int SetDeviceLoadFix(int index);

/* Stepping-motor controller (always device index 0) */
KORVEX_API int GetMotor(void);
KORVEX_API int DoMove(int a, int b, int c);
KORVEX_API int GetSwitch(int n);
KORVEX_API int GetStatus(int n);
KORVEX_API int SetBuzzer(int on);
KORVEX_API int StopSoft(void);
KORVEX_API int StopNow(void);
KORVEX_API int DoOriginal(int a, int b, int c);
KORVEX_API int SetStartSpeed(int speed);
KORVEX_API int CloseMotor(void);
KORVEX_API int GetOpSwitch(int n);
KORVEX_API int SetExcitation(int a, int b);

/* Data-acquisition devices */
KORVEX_API int SetBLDC_PWM(int index, int value);
KORVEX_API int GetBLDC_PWM(int index, int* value);
KORVEX_API int GetBLDC_RND(int index, int* value);
KORVEX_API int SetRS(int index, const char* text);
KORVEX_API int GetRS(int index, char* text);
KORVEX_API int GetGData(int index, float* values);
KORVEX_API int GetSParameter(int index, void* parameters40);
KORVEX_API int SetSParameter(int index, const void* parameters40);
KORVEX_API int GetSData(int index, float* values3);
KORVEX_API int GetDroneData(int index, void* data3024);

#ifdef __cplusplus
}
#endif

#endif /* KORVEX_USB_IF_H */
