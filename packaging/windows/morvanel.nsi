; The setup program for Windows: installs the folder that scripts/windows makes
; for the current user, with no administrator rights, and an uninstaller.
;
;   makensis -DFOLDER=DIR -DFILES=FILE.nsh -DSIZE_KB=N -DOUTFILE=SETUP.exe morvanel.nsi
;
; FOLDER is the Windows folder (Morvanel-1.00-win64), FILES the list of its
; files that scripts/lib/windows.sh writes (the macros MORVANEL_INSTALL_FILES,
; MORVANEL_UNINSTALL_FILES and MORVANEL_PROGRAM_FILES), SIZE_KB its size for
; the Apps list.
;
; Setup.exe /S installs silently, /D=FOLDER (last, unquoted) installs elsewhere.
; /PORT=NAME and /SPEED=BAUD choose the port and speed that the Start-menu
; entry opens, as the "Serial port" page does: NAME is COM1 to COM256 or a bare
; device name (CNCA0), BAUD a standard speed. Without them a reinstall keeps
; the earlier choice and a first install takes COM1 at 9600, the program's own
; default. A bad value ends the setup with status 2 before anything is
; installed. Uninstall.exe /S uninstalls silently. The pages are in English or
; Vietnamese, as the system's language is.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define NAME "Morvanel"
!define VERSION "1.00"
!define PUBLISHER "Morvanel Project"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
!define DEFAULT_PORT "COM1"
!define DEFAULT_SPEED "9600"
; The standard speeds Morvanel takes (control/line_settings.cpp; the setup test
; checks that the two lists agree).
!define SPEEDS "50 75 110 134 150 200 300 600 1200 1800 2400 4800 9600 19200 38400 57600 115200 230400 460800 500000 576000 921600 1000000 1152000 1500000 2000000 2500000 3000000 3500000 4000000"
!define BOARD_SPEED "115200"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
; A reinstall goes where the last one went (/D= still wins).
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "1.0.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "2026 ${PUBLISHER}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"
!include "${FILES}"

!define MUI_ICON "${__FILEDIR__}/../../resources/morvanel.ico"
!define MUI_UNICON "${__FILEDIR__}/../../resources/morvanel.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
Page custom PortPageCreate PortPageLeave
!insertmacro MUI_PAGE_INSTFILES
; Started through the shortcut, so with the port chosen.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartFromShortcut
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used when the system's is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Vietnamese"

LangString PortTitle ${LANG_ENGLISH} "Serial port"
LangString PortTitle ${LANG_VIETNAMESE} "Cổng nối tiếp"
LangString PortSubtitle ${LANG_ENGLISH} "Choose the port and the speed that Morvanel opens from the Start menu."
LangString PortSubtitle ${LANG_VIETNAMESE} "Chọn cổng và tốc độ baud mà Morvanel sẽ mở khi chạy từ menu Start."
LangString PortIntro ${LANG_ENGLISH} "A USB serial adapter or board gets a COM number of its own; Device Manager shows it under $\"Ports (COM && LPT)$\". To change the port later, run this setup again."
LangString PortIntro ${LANG_VIETNAMESE} "Mỗi bộ chuyển đổi USB sang cổng nối tiếp hay bo mạch đều có số COM riêng; Trình quản lý Thiết bị (Device Manager) hiển thị số đó trong mục $\"Ports (COM && LPT)$\". Muốn đổi cổng sau này, hãy chạy lại chương trình cài đặt này."
LangString PortLabel ${LANG_ENGLISH} "Serial port:"
LangString PortLabel ${LANG_VIETNAMESE} "Cổng nối tiếp:"
LangString SpeedLabel ${LANG_ENGLISH} "Speed (bit/s):"
LangString SpeedLabel ${LANG_VIETNAMESE} "Tốc độ baud:"
LangString PortDefault ${LANG_ENGLISH} "(the program's default)"
LangString PortDefault ${LANG_VIETNAMESE} "(mặc định của chương trình)"
LangString SpeedDefault ${LANG_ENGLISH} "(the default)"
LangString SpeedDefault ${LANG_VIETNAMESE} "(mặc định)"
LangString SpeedBoards ${LANG_ENGLISH} "(most boards)"
LangString SpeedBoards ${LANG_VIETNAMESE} "(phần lớn các bo mạch)"
LangString NoPort ${LANG_ENGLISH} "No serial port was found: connect the adapter and run the setup again."
LangString NoPort ${LANG_VIETNAMESE} "Không tìm thấy cổng nối tiếp nào: hãy cắm bộ chuyển đổi rồi chạy lại chương trình cài đặt."
LangString BadPort ${LANG_ENGLISH} "/PORT=$R1 is not a port name: give COM1 to COM256, or the name of a serial device such as CNCA0. Nothing was installed."
LangString BadPort ${LANG_VIETNAMESE} "/PORT=$R1 không phải là tên cổng: hãy dùng COM1 đến COM256, hoặc tên của một thiết bị nối tiếp, ví dụ CNCA0. Chưa có gì được cài đặt."
LangString BadSpeed ${LANG_ENGLISH} "/SPEED=$R1 is not a standard speed: give one of ${SPEEDS}, for example ${BOARD_SPEED}. Nothing was installed."
LangString BadSpeed ${LANG_VIETNAMESE} "/SPEED=$R1 không phải là tốc độ baud chuẩn: hãy dùng một trong các tốc độ ${SPEEDS}, ví dụ ${BOARD_SPEED}. Chưa có gì được cài đặt."

Var Port           ; the port the Start-menu entry opens: COM1..COM256 or a bare device name
Var Speed          ; its speed
Var PortList       ; the page's two lists
Var SpeedList
Var ProgramReady   ; the program is unpacked into the temporary folder

; ----------------------------------------------------------------------------
; checking a choice

; Contains HAYSTACK NEEDLE: pushes 1 when NEEDLE is part of HAYSTACK, else 0
; (case matters).
Function Contains
    Exch $1 ; needle
    Exch
    Exch $0 ; haystack
    Push $2
    Push $3
    Push $4
    StrLen $2 $1
    StrCpy $3 0
    StrCpy $4 0
    ${Do}
        StrCpy $4 $0 $2 $3
        ${If} $4 S== $1
            StrCpy $4 1
            ${Break}
        ${EndIf}
        ${If} $4 == ""
            StrCpy $4 0
            ${Break}
        ${EndIf}
        IntOp $3 $3 + 1
    ${Loop}
    StrCpy $0 $4
    Pop $4
    Pop $3
    Pop $2
    Exch
    Pop $1
    Exch $0
FunctionEnd
!macro Contains RESULT HAYSTACK NEEDLE
    Push "${HAYSTACK}"
    Push "${NEEDLE}"
    Call Contains
    Pop ${RESULT}
!macroend

; PortName NAME: pushes NAME as the shortcut writes it when it is a port name,
; else "". A port name is COM1 to COM256 (any case, no leading zero; given as
; COMn), or a bare device name: up to 64 letters, digits, "_", "-" or "."
; starting with a letter, neither COM and something else nor one of DOS's own
; device names.
Function PortName
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    StrLen $1 $0
    StrCpy $2 $0 3
    ${If} $1 == 0
    ${OrIf} $1 > 64
        StrCpy $0 ""
    ${ElseIf} $2 == "COM"
        StrCpy $3 $0 "" 3
        StrLen $1 $3
        StrCpy $4 $3 1
        !insertmacro Contains $2 "0123456789" $4
        ${If} $1 < 1
        ${OrIf} $1 > 3
        ${OrIf} $4 == "0"
        ${OrIf} $2 == 0
            StrCpy $0 ""
        ${Else}
            ; every character a digit
            StrCpy $2 0
            ${Do}
                StrCpy $4 $3 1 $2
                ${If} $4 == ""
                    ${Break}
                ${EndIf}
                !insertmacro Contains $4 "0123456789" $4
                ${If} $4 == 0
                    StrCpy $3 ""
                    ${Break}
                ${EndIf}
                IntOp $2 $2 + 1
            ${Loop}
            ${If} $3 == ""
            ${OrIf} $3 > 256
                StrCpy $0 ""
            ${Else}
                StrCpy $0 "COM$3"
            ${EndIf}
        ${EndIf}
    ${Else}
        StrCpy $4 $0 1
        !insertmacro Contains $4 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz" $4
        StrCpy $2 0
        ${Do}
            ${If} $4 == 0
                ${Break}
            ${EndIf}
            StrCpy $3 $0 1 $2
            ${If} $3 == ""
                ${Break}
            ${EndIf}
            !insertmacro Contains $4 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-." $3
            IntOp $2 $2 + 1
        ${Loop}
        StrCpy $3 $0 3
        ${If} $4 == 0
        ${OrIf} $0 == "CON"
        ${OrIf} $0 == "PRN"
        ${OrIf} $0 == "AUX"
        ${OrIf} $0 == "NUL"
        ${OrIf} $3 == "LPT"
            StrCpy $0 ""
        ${EndIf}
    ${EndIf}
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd
!macro PortName RESULT NAME
    Push "${NAME}"
    Call PortName
    Pop ${RESULT}
!macroend

; StandardSpeed BAUD: pushes BAUD when it is one of SPEEDS, else "".
Function StandardSpeed
    Exch $0
    Push $1
    !insertmacro Contains $1 " ${SPEEDS} " " $0 "
    ${If} $1 == 0
    ${OrIf} $0 == ""
        StrCpy $0 ""
    ${EndIf}
    Pop $1
    Exch $0
FunctionEnd
!macro StandardSpeed RESULT BAUD
    Push "${BAUD}"
    Call StandardSpeed
    Pop ${RESULT}
!macroend

; FailSetup MESSAGE: says what is wrong (a message box, and on the standard
; error or the console of whoever started the setup) and ends the setup with
; status 2, before anything is installed.
Function FailSetup
    Exch $0
    ${IfNot} ${Silent}
        MessageBox MB_ICONSTOP|MB_OK "$0"
    ${EndIf}
    StrCpy $0 "$0$\r$\n"
    System::Call 'kernel32::GetStdHandle(i -12) p.r1'
    ${If} $1 P<> 0
    ${AndIf} $1 P<> -1
        ; As UTF-8, for a pipe or a file.
        System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r0, i -1, p 0, i 0, p 0, p 0) i.r2'
        System::Alloc $2
        Pop $3
        System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r0, i -1, p r3, i r2, p 0, p 0)'
        IntOp $2 $2 - 1
        System::Call 'kernel32::WriteFile(p r1, p r3, i r2, *i 0, p 0)'
        System::Free $3
    ${Else}
        System::Call 'kernel32::AttachConsole(i -1) i.r2'
        ${If} $2 <> 0
            System::Call 'kernel32::CreateFileW(w "CONOUT$$", i 0x40000000, i 2, p 0, i 3, i 0, p 0) p.r1'
            StrLen $2 $0
            System::Call 'kernel32::WriteConsoleW(p r1, w r0, i r2, *i 0, p 0)'
            System::Call 'kernel32::CloseHandle(p r1)'
            System::Call 'kernel32::FreeConsole()'
        ${EndIf}
    ${EndIf}
    SetErrorLevel 2
    Quit
FunctionEnd

Function .onInit
    ; The earlier install's choice, if it still makes sense.
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "Port"
    !insertmacro PortName $Port $0
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "Speed"
    !insertmacro StandardSpeed $Speed $0

    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/PORT=" $R1
    ${IfNot} ${Errors}
        !insertmacro PortName $1 $R1
        ${If} $1 == ""
            Push "$(BadPort)"
            Call FailSetup
        ${EndIf}
        StrCpy $Port $1
    ${EndIf}
    ClearErrors
    ${GetOptions} $0 "/SPEED=" $R1
    ${IfNot} ${Errors}
        !insertmacro StandardSpeed $1 $R1
        ${If} $1 == ""
            Push "$(BadSpeed)"
            Call FailSetup
        ${EndIf}
        StrCpy $Speed $1
    ${EndIf}
FunctionEnd

; ----------------------------------------------------------------------------
; the "Serial port" page

; RunProgram ARGUMENTS: runs the program, unpacked into the setup's temporary
; folder, with ARGUMENTS; pushes what it printed ("" when it failed).
Function RunProgram
    Exch $0
    Push $1
    ${If} $ProgramReady != 1
        InitPluginsDir
        SetOutPath "$PLUGINSDIR\program"
        !insertmacro MORVANEL_PROGRAM_FILES
        StrCpy $ProgramReady 1
    ${EndIf}
    nsExec::ExecToStack /TIMEOUT=20000 '"$PLUGINSDIR\program\Morvanel.exe" $0'
    Pop $1
    Pop $0
    ${If} $1 != 0
        StrCpy $0 ""
    ${EndIf}
    Pop $1
    Exch $0
FunctionEnd

; Unescape FIELD: pushes a field of the port table with its escapes (\\ \t
; \n \r \uXXXX) undone.
Function Unescape
    Exch $0
    Push $1 ; the result
    Push $2 ; index
    Push $3 ; character
    StrCpy $1 ""
    StrCpy $2 0
    ${Do}
        StrCpy $3 $0 1 $2
        ${If} $3 == ""
            ${Break}
        ${EndIf}
        IntOp $2 $2 + 1
        ${If} $3 == "\"
            StrCpy $3 $0 1 $2
            IntOp $2 $2 + 1
            ${If} $3 S== "t"
                StrCpy $3 "$\t"
            ${ElseIf} $3 S== "n"
                StrCpy $3 "$\n"
            ${ElseIf} $3 S== "r"
                StrCpy $3 "$\r"
            ${ElseIf} $3 S== "u"
                StrCpy $3 $0 4 $2
                IntOp $2 $2 + 4
                IntFmt $3 "%c" "0x$3"
            ${EndIf}
        ${EndIf}
        StrCpy $1 "$1$3"
    ${Loop}
    StrCpy $0 $1
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; FirstWord TEXT: pushes TEXT up to its first space, colon, tab or line end.
Function FirstWord
    Exch $0
    Push $1
    Push $2
    StrCpy $1 0
    ${Do}
        StrCpy $2 $0 1 $1
        ${If} $2 == ""
        ${OrIf} $2 == " "
        ${OrIf} $2 == ":"
        ${OrIf} $2 == "$\t"
        ${OrIf} $2 == "$\r"
        ${OrIf} $2 == "$\n"
            ${Break}
        ${EndIf}
        IntOp $1 $1 + 1
    ${Loop}
    StrCpy $0 $0 $1
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

Function PortPageCreate
    !insertmacro MUI_HEADER_TEXT "$(PortTitle)" "$(PortSubtitle)"
    nsDialogs::Create 1018
    Pop $0
    ${If} $0 == error
        Abort
    ${EndIf}
    ${NSD_CreateLabel} 0 0 100% 30u "$(PortIntro)"
    Pop $0
    ${NSD_CreateLabel} 0 36u 64% 10u "$(PortLabel)"
    Pop $0
    ${NSD_CreateDropList} 0 48u 64% 120u ""
    Pop $PortList
    ${NSD_CreateLabel} 68% 36u 32% 10u "$(SpeedLabel)"
    Pop $0
    ${NSD_CreateDropList} 68% 48u 32% 120u ""
    Pop $SpeedList

    ; The port to pre-select, as the program decides it (app/port_choice.h).
    Push "--suggest-port $Port"
    Call RunProgram
    Call FirstWord ; drops the line's end
    Call PortName
    Pop $R2
    ${If} $R2 == ""
        StrCpy $R2 "${DEFAULT_PORT}"
    ${EndIf}

    ; COM1 first, then every other port with its friendly name.
    ${NSD_CB_AddString} $PortList "${DEFAULT_PORT} $(PortDefault)"
    ${NSD_CB_SetSelectionIndex} $PortList 0
    StrCpy $R3 1 ; items
    StrCpy $R4 0 ; ports present
    Push "--port-table"
    Call RunProgram
    Pop $R0
    ${Do}
        ; The next line of $R0 into $R1.
        StrCpy $1 0
        ${Do}
            StrCpy $2 $R0 1 $1
            ${If} $2 == ""
            ${OrIf} $2 == "$\n"
                ${Break}
            ${EndIf}
            IntOp $1 $1 + 1
        ${Loop}
        ${If} $2 == ""
            ${Break} ; no line end: the end, or a line cut short
        ${EndIf}
        StrCpy $R1 $R0 $1
        IntOp $1 $1 + 1
        StrCpy $R0 $R0 "" $1
        ; NAME, a tab, FRIENDLY NAME.
        StrCpy $1 0
        ${Do}
            StrCpy $2 $R1 1 $1
            ${If} $2 == ""
            ${OrIf} $2 == "$\t"
                ${Break}
            ${EndIf}
            IntOp $1 $1 + 1
        ${Loop}
        StrCpy $3 $R1 $1
        IntOp $1 $1 + 1
        StrCpy $4 $R1 "" $1
        Push $3
        Call Unescape
        Call PortName
        Pop $3
        Push $4
        Call Unescape
        Pop $4
        ${If} $3 == ""
            ${Continue} ; not a name the shortcut could carry
        ${EndIf}
        IntOp $R4 $R4 + 1
        ${If} $3 == "${DEFAULT_PORT}"
            ${Continue} ; listed first already
        ${EndIf}
        StrLen $1 "$3 "
        StrCpy $2 $4 $1
        ${If} $4 == ""
            ${NSD_CB_AddString} $PortList "$3"
        ${ElseIf} $2 S== "$3 "
            ${NSD_CB_AddString} $PortList "$4" ; the name says it already: "COM3 (\Device\VCP0)"
        ${Else}
            ${NSD_CB_AddString} $PortList "$3: $4"
        ${EndIf}
        ${If} $3 == $R2
            ${NSD_CB_SetSelectionIndex} $PortList $R3
        ${EndIf}
        IntOp $R3 $R3 + 1
    ${Loop}
    ${If} $R4 == 0
        ${NSD_CreateLabel} 0 72u 100% 20u "$(NoPort)"
        Pop $0
    ${EndIf}

    ; The standard speeds, the earlier choice or 9600 selected.
    StrCpy $R2 $Speed
    ${If} $R2 == ""
        StrCpy $R2 "${DEFAULT_SPEED}"
    ${EndIf}
    StrCpy $R0 "${SPEEDS} "
    StrCpy $R3 0
    ${Do}
        Push $R0
        Call FirstWord
        Pop $1
        ${If} $1 == ""
            ${Break}
        ${EndIf}
        StrLen $2 $1
        IntOp $2 $2 + 1
        StrCpy $R0 $R0 "" $2
        ${If} $1 == "${DEFAULT_SPEED}"
            ${NSD_CB_AddString} $SpeedList "$1 $(SpeedDefault)"
        ${ElseIf} $1 == "${BOARD_SPEED}"
            ${NSD_CB_AddString} $SpeedList "$1 $(SpeedBoards)"
        ${Else}
            ${NSD_CB_AddString} $SpeedList "$1"
        ${EndIf}
        ${If} $1 == $R2
            ${NSD_CB_SetSelectionIndex} $SpeedList $R3
        ${EndIf}
        IntOp $R3 $R3 + 1
    ${Loop}
    nsDialogs::Show
FunctionEnd

Function PortPageLeave
    ${NSD_GetText} $PortList $0
    Push $0
    Call FirstWord
    Call PortName
    Pop $0
    ${If} $0 != ""
        StrCpy $Port $0
    ${EndIf}
    ${NSD_GetText} $SpeedList $0
    Push $0
    Call FirstWord
    Call StandardSpeed
    Pop $0
    ${If} $0 != ""
        StrCpy $Speed $0
    ${EndIf}
FunctionEnd

; ----------------------------------------------------------------------------
; installing

Function StartFromShortcut
    ExecShell "" "$SMPROGRAMS\${NAME}.lnk"
FunctionEnd

Section "Morvanel" SectionProgram
    SectionIn RO
    SetShellVarContext current
    ${If} $Port == ""
        StrCpy $Port "${DEFAULT_PORT}"
    ${EndIf}
    ${If} $Speed == ""
        StrCpy $Speed "${DEFAULT_SPEED}"
    ${EndIf}
    ; Same or older version: every file is written again.
    SetOverwrite on
    !insertmacro MORVANEL_INSTALL_FILES
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    ; COM1 at 9600 is the program's own default: the entry then starts it with
    ; no arguments at all.
    ${If} $Port S== "${DEFAULT_PORT}"
    ${AndIf} $Speed == "${DEFAULT_SPEED}"
        StrCpy $0 ""
    ${Else}
        StrCpy $0 "--settings $Speed,n,8,1 $Port"
    ${EndIf}
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\Morvanel.exe" "$0" "$INSTDIR\Morvanel.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Morvanel.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    ; The choice, offered again by the next install.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Port" "$Port"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Speed" "$Speed"
SectionEnd

; Removes what the setup put there, file by file: the folder may be one of the
; user's (/D=), so nothing else in it is touched, and it goes only when empty.
Section "Uninstall"
    SetShellVarContext current
    !insertmacro MORVANEL_UNINSTALL_FILES
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"

    ; The shortcut and the entry (with the port chosen) belong to this copy only
    ; when the entry says it is installed here (another copy may have been
    ; installed since).
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
        Delete "$SMPROGRAMS\${NAME}.lnk"
        DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${EndIf}
SectionEnd
