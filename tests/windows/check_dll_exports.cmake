# Reads the DLL's export table and its imports with objdump: the 62 operations, each at its
# number and nothing else, and no DLL a bare Windows lacks. Invoked with -DOBJDUMP= -DDLL=.
set(expected
  DetectDevice 1 GetName 2 GetDeviceName 3 GetDeviceVersion 4 GetDeviceKind 5
  GetVersionStr 6 WriteData 7 ReadData 8 CloseDevice 9 GetDeviceExposure 10
  SetDeviceExposure 11 GetDeviceData 12 GetDeviceEeprom 13 SetDeviceEeprom 14
  GetDeviceSerialNo 15 SetDeviceSerialNo 16 GetDeviceComp 17 SetDeviceComp 18
  GetDeviceOffset 19 SetDeviceOffset 20 GetDeviceIO 21 SetDeviceIO 22 GetDevicePWM 23
  SetDevicePWM 24 GetDeviceLoad 25 SetDeviceLoad 26 GetDeviceLoadData 27
  SetDeviceLoadTare 28 SetDeviceLoadCalib 29 SetDeviceLoadFix 30 GetDeviceLED 31
  SetDeviceLED 32 GetDeviceLEDSW 33 SetDeviceLEDSW 34 GetMotor 35 DoMove 36 GetSwitch 37
  GetStatus 38 SetBuzzer 39 StopSoft 40 StopNow 41 DoOriginal 42 SetStartSpeed 43
  CloseMotor 44 SetBLDC_PWM 45 GetBLDC_PWM 46 GetBLDC_RND 47 SetRS 48 GetRS 49 GetGData 50
  GetDeviceLEDVC 51 GetSParameter 52 SetSParameter 53 GetSData 54 GetDroneData 55
  GetOpSwitch 56 SetExcitation 57 GetDeviceLEDName 58 SetDeviceLEDName 59
  GetDeviceLEDTemp 60 GetDeviceTemp 61 GetDeviceRealData 62)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -p failed on ${DLL}")
endif()

string(REGEX MATCH "Ordinal Base ([0-9]+)" _ "${dump}")
set(base ${CMAKE_MATCH_1})
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([\t ]+\\[ *[0-9]+\\] [^\n]+\n)+)" _ "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_0-9@?$]+" entries "${CMAKE_MATCH_1}")
set(found "")
foreach(e IN LISTS entries)
  string(REGEX REPLACE "^\\[ *([0-9]+)\\] .*" "\\1" slot "${e}")
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${e}")
  math(EXPR number "${slot} + ${base}")
  list(APPEND found "${name}@${number}")
endforeach()
list(SORT found)

set(wanted "")
list(LENGTH expected n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET expected ${i} name)
  list(GET expected ${j} number)
  list(APPEND wanted "${name}@${number}")
endforeach()
list(SORT wanted)

if(NOT found STREQUAL wanted)
  list(LENGTH found nf)
  message(FATAL_ERROR "export table differs.\n found (${nf}): ${found}\n wanted: ${wanted}")
endif()

# Only DLLs every Windows has: the C++ and GCC run times and threads are linked in.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(i IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${i}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll MATCHES "^(kernel32|msvcrt|setupapi|winusb|advapi32|user32|ntdll)\\.dll$")
    message(FATAL_ERROR "${DLL} needs ${dll}, which a bare Windows does not have")
  endif()
endforeach()
message(STATUS "62 exports at their numbers; imports: ${imports}")
