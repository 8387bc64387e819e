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
; /PORT=NAME, /SPEED=BAUD, /LINEEND=END, /FLOW=FLOW, /DTR=on|off, /RTS=on|off
; and /RECONNECT=on|off choose what the Start-menu entry opens and how, as the
; "Serial port" page does: NAME is COM1 to COM256 or a bare device name
; (CNCA0), BAUD a standard speed, END none, cr, lf or crlf, FLOW none, rtscts
; or xonxoff, each in either case; /RTS= does not go with RTS/CTS. The whole
; command line (GetCommandLineW) is read, and split into options at spaces
; and tabs outside double quotes, as programs split theirs ("/PORT=COM3" is
; /PORT=COM3, "/S" is /S); each value is taken whole and checked code unit by
; code unit against its own characters. Without them a reinstall keeps the
; earlier choice and a first install takes the program's own defaults (COM1
; at 9600). A command line too long to read, a bad value, an option given
; twice or one the setup does not take ends the setup with status 2 before
; anything is installed; so do a second setup while one runs, a folder holding
; files the setup would write over that are not Morvanel's, and, silently, an
; installed Morvanel newer than this one (the pages ask instead, No being the
; default). The folder is used and kept as Windows reads it (whole, without
; trailing dots and spaces), and the files written are recorded with their
; sizes in it (RECORD), which tells the next setup what is Morvanel's.
; Uninstall.exe /S uninstalls silently; while Morvanel.exe runs from the folder
; it removes nothing and ends with status 2 (the status of the copy of itself
; that it runs from %TEMP%, as NSIS uninstallers do: run it with
; _?=FOLDER to wait for it and see the status). The pages are in English or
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
; The line endings the program's --line-end takes; none is its default.
!define DEFAULT_LINE_END "none"
; The longest command line the setup reads: what its strings hold.
!define /math MAX_COMMAND_LINE ${NSIS_MAX_STRLEN} - 1
; The record of the files the setup wrote, with their sizes, beside them.
!define RECORD "Uninstall.files.ini"
; The second Start-menu entry's name, in both languages: the uninstaller
; removes either.
!define CHOOSER_EN "Choose the serial port"
!define CHOOSER_VI "Chọn cổng nối tiếp"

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
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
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
LangString PortSubtitle ${LANG_ENGLISH} "Choose the port, its settings and the line ending that Morvanel uses from the Start menu."
LangString PortSubtitle ${LANG_VIETNAMESE} "Chọn cổng, các thiết lập của cổng và ký tự kết thúc dòng mà Morvanel dùng khi chạy từ menu Bắt đầu."
LangString PortIntro ${LANG_ENGLISH} "A USB serial adapter or board gets a COM number of its own; Device Manager shows it under $\"Ports (COM && LPT)$\". To change the port later, run this setup again."
LangString PortIntro ${LANG_VIETNAMESE} "Mỗi bộ chuyển đổi USB sang cổng nối tiếp hay bo mạch có số cổng COM riêng: số cổng COM mà trình điều khiển gán cho nó hiển thị trong Trình quản lý Thiết bị, mục $\"Cổng (COM && LPT)$\" (Ports (COM && LPT)). Muốn đổi cổng sau này, hãy chạy lại chương trình cài đặt này."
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
LangString LineEndLabel ${LANG_ENGLISH} "Line ending:"
LangString LineEndLabel ${LANG_VIETNAMESE} "Ký tự kết thúc dòng:"
LangString LineEndNone ${LANG_ENGLISH} "No line ending (the program's default)"
LangString LineEndNone ${LANG_VIETNAMESE} "Không có (mặc định của chương trình)"
LangString BadLineEnd ${LANG_ENGLISH} "/LINEEND=$R1 is not a line ending: give none, cr, lf or crlf. Nothing was installed."
LangString BadLineEnd ${LANG_VIETNAMESE} "/LINEEND=$R1 không phải là kiểu kết thúc dòng: hãy dùng none, cr, lf hoặc crlf. Chưa có gì được cài đặt."
LangString BadOption ${LANG_ENGLISH} "$R1 is not an option of this setup: it takes /S, /PORT=NAME, /SPEED=BAUD, /LINEEND=END, /FLOW=FLOW, /DTR=on|off, /RTS=on|off, /RECONNECT=on|off and, last and unquoted, /D=FOLDER. Nothing was installed."
LangString BadOption ${LANG_VIETNAMESE} "$R1 không phải là tùy chọn của chương trình cài đặt này: các tùy chọn là /S, /PORT=NAME, /SPEED=BAUD, /LINEEND=END, /FLOW=FLOW, /DTR=on|off, /RTS=on|off, /RECONNECT=on|off và, ở cuối, không có dấu ngoặc kép, /D=FOLDER. Chưa có gì được cài đặt."
LangString BadFlow ${LANG_ENGLISH} "/FLOW=$R1 is not a flow control: give none, rtscts or xonxoff. Nothing was installed."
LangString BadFlow ${LANG_VIETNAMESE} "/FLOW=$R1 không phải là kiểu điều khiển luồng: hãy dùng none, rtscts hoặc xonxoff. Chưa có gì được cài đặt."
LangString BadOnOff ${LANG_ENGLISH} "$R2$R1 is neither on nor off: give on or off. Nothing was installed."
LangString BadOnOff ${LANG_VIETNAMESE} "$R2$R1 không phải là on hay off: hãy dùng on hoặc off. Chưa có gì được cài đặt."
LangString RtsWithRtsCts ${LANG_ENGLISH} "/RTS= cannot be given with the flow control RTS/CTS (/FLOW=rtscts, given or kept from the last install), which drives RTS itself. Nothing was installed."
LangString RtsWithRtsCts ${LANG_VIETNAMESE} "Không dùng được /RTS= cùng với kiểu điều khiển luồng RTS/CTS (/FLOW=rtscts, được chỉ định hoặc giữ từ lần cài trước), vì RTS/CTS tự điều khiển RTS. Chưa có gì được cài đặt."
LangString TooLong ${LANG_ENGLISH} "The command line is $R1 characters long, too long for this setup, which reads at most ${MAX_COMMAND_LINE}, its own name included. Nothing was installed."
LangString TooLong ${LANG_VIETNAMESE} "Dòng lệnh dài $R1 ký tự, quá dài đối với chương trình cài đặt này: nó chỉ đọc được tối đa ${MAX_COMMAND_LINE} ký tự, kể cả tên của chính nó. Chưa có gì được cài đặt."
LangString BadFolder ${LANG_ENGLISH} "/D=$R1 is not a folder: give a whole path, such as C:\Tools\Morvanel. Nothing was installed."
LangString BadFolder ${LANG_VIETNAMESE} "/D=$R1 không phải là thư mục: hãy ghi đường dẫn đầy đủ, ví dụ C:\Tools\Morvanel. Chưa có gì được cài đặt."
LangString FolderUnreadable ${LANG_ENGLISH} "$INSTDIR is not a folder Windows can read: choose another."
LangString FolderUnreadable ${LANG_VIETNAMESE} "$INSTDIR không phải là thư mục mà Windows đọc được: hãy chọn thư mục khác."
LangString AnotherSetup ${LANG_ENGLISH} "Another Morvanel setup is running. Let it finish, then try again. Nothing was installed."
LangString AnotherSetup ${LANG_VIETNAMESE} "Một chương trình cài đặt Morvanel khác đang chạy. Hãy đợi nó xong rồi thử lại. Chưa có gì được cài đặt."
LangString ChooserName ${LANG_ENGLISH} "${CHOOSER_EN}"
LangString ChooserName ${LANG_VIETNAMESE} "${CHOOSER_VI}"
LangString FlowLabel ${LANG_ENGLISH} "Flow control:"
LangString FlowLabel ${LANG_VIETNAMESE} "Điều khiển luồng:"
LangString FlowNone ${LANG_ENGLISH} "None (the program's default)"
LangString FlowNone ${LANG_VIETNAMESE} "Không (mặc định của chương trình)"
LangString DtrLabel ${LANG_ENGLISH} "DTR on"
LangString DtrLabel ${LANG_VIETNAMESE} "Bật DTR"
LangString RtsLabel ${LANG_ENGLISH} "RTS on"
LangString RtsLabel ${LANG_VIETNAMESE} "Bật RTS"
LangString OptionTwice ${LANG_ENGLISH} "$R1 is given more than once. Nothing was installed."
LangString OptionTwice ${LANG_VIETNAMESE} "$R1 được chỉ định nhiều hơn một lần. Chưa có gì được cài đặt."
LangString ForeignFiles ${LANG_ENGLISH} "$INSTDIR already holds $R1, which this setup would write over, and it is not Morvanel's: choose another folder, or an empty one."
LangString ForeignFiles ${LANG_VIETNAMESE} "Thư mục $INSTDIR đã có $R1, tệp mà chương trình cài đặt này sẽ ghi đè, nhưng đó không phải tệp của Morvanel: hãy chọn thư mục khác, hoặc một thư mục trống."
LangString NothingInstalled ${LANG_ENGLISH} "Nothing was installed."
LangString NothingInstalled ${LANG_VIETNAMESE} "Chưa có gì được cài đặt."
LangString Newer ${LANG_ENGLISH} "Morvanel $R1 is installed, which is newer than the ${VERSION} this setup installs."
LangString Newer ${LANG_VIETNAMESE} "Máy đã có Morvanel $R1, mới hơn bản ${VERSION} của chương trình cài đặt này."
LangString NewerRefused ${LANG_ENGLISH} "Run the newer version's setup, or uninstall it first. Nothing was installed."
LangString NewerRefused ${LANG_VIETNAMESE} "Hãy chạy chương trình cài đặt của bản mới hơn, hoặc gỡ cài đặt bản đó trước. Chưa có gì được cài đặt."
LangString NewerAsk ${LANG_ENGLISH} "Install ${VERSION} over it anyway?"
LangString NewerAsk ${LANG_VIETNAMESE} "Vẫn cài bản ${VERSION} đè lên bản đó?"
LangString StillRunning ${LANG_ENGLISH} "Morvanel is running from $INSTDIR, so its files cannot be removed. Close Morvanel and try again. Nothing was removed."
LangString StillRunning ${LANG_VIETNAMESE} "Morvanel đang chạy từ $INSTDIR nên không gỡ được các tệp của nó. Hãy đóng Morvanel rồi thử lại. Chưa có gì bị gỡ bỏ."

Var Port           ; the port the Start-menu entry opens: COM1..COM256 or a bare device name
Var Speed          ; its speed
Var LineEnd        ; what the program sends after the text: none, cr, lf or crlf
Var Flow           ; its flow control: none, rtscts or xonxoff
Var Dtr            ; DTR and RTS while the port is open: on or off
Var Rts
Var Reconnect      ; on: the program waits for the port to come back
Var PortList       ; the page's lists and boxes
Var SpeedList
Var LineEndList
Var FlowList
Var DtrBox
Var RtsBox
Var ProgramReady   ; the program is unpacked into the temporary folder
Var ProgramStatus  ; the exit status of its last run (RunProgram)
Var CmdPtr         ; the command line (GetCommandLineW), its length, and where
Var CmdLength      ; NextToken reads next
Var Pos
Var Token          ; the option read last (NextToken)
Var TokenShown
Var TokenLower
Var TokenKind
Var Failure        ; what is wrong with the command line, "" when nothing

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

; AsciiLower TEXT: pushes TEXT with A to Z as a to z when it is 1 to 1,023
; characters of printable ASCII, "!" to "~", else "". Its code units are read
; as numbers, so that nothing invisible slips through a comparison.
Function AsciiLower
    Exch $0
    Push $1 ; a copy of TEXT
    Push $2 ; its length
    Push $3 ; index
    Push $4 ; code unit
    StrLen $2 $0
    System::Call '*(&w${NSIS_MAX_STRLEN} r0) p .r1'
    StrCpy $0 ""
    ${If} $2 = 0
        Goto lower_bad
    ${EndIf}
    ${ForEach} $3 0 $2 + 1
        ${If} $3 = $2
            ${Break}
        ${EndIf}
        IntPtrOp $4 $3 + $3
        IntPtrOp $4 $1 + $4
        System::Call '*$4(&i2 .r4)'
        IntOp $4 $4 & 0xFFFF
        ${If} $4 < 33
        ${OrIf} $4 > 126
            Goto lower_bad
        ${EndIf}
        ${If} $4 >= 65
        ${AndIf} $4 <= 90
            IntOp $4 $4 + 32
        ${EndIf}
        IntFmt $4 "%c" $4
        StrCpy $0 "$0$4"
    ${Next}
    Goto lower_done
lower_bad:
    StrCpy $0 ""
lower_done:
    System::Free $1
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; OnlyOf TEXT SET: pushes 1 when every character of TEXT (printable ASCII, see
; AsciiLower) is one of SET, else 0.
Function OnlyOf
    Exch $1 ; set
    Exch
    Exch $0 ; text
    Push $2
    Push $3
    Push $4
    StrLen $2 $0
    StrCpy $4 1
    ${ForEach} $3 0 $2 + 1
        ${If} $3 = $2
        ${OrIf} $4 = 0
            ${Break}
        ${EndIf}
        StrCpy $4 $0 1 $3
        !insertmacro Contains $4 $1 $4
    ${Next}
    StrCpy $0 $4
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd
!macro OnlyOf RESULT TEXT SET
    Push "${TEXT}"
    Push "${SET}"
    Call OnlyOf
    Pop ${RESULT}
!macroend

; PortName NAME: pushes NAME as the shortcut writes it when it is a port name,
; else "". A port name is COM1 to COM256 (any case, no leading zero; given as
; COMn), or a bare device name: up to 64 letters, digits, "_", "-" or "."
; starting with a letter, neither COM and something else nor one of DOS's own
; device names.
Function PortName
    Exch $0
    Push $1 ; NAME in lower case
    Push $2
    Push $3
    Push $4
    Push $0
    Call AsciiLower
    Pop $1
    StrLen $2 $1
    StrCpy $3 $1 3
    ${If} $2 = 0
    ${OrIf} $2 > 64
        StrCpy $0 ""
    ${ElseIf} $3 S== "com"
        StrCpy $3 $1 "" 3
        StrLen $2 $3
        StrCpy $4 $3 1
        !insertmacro OnlyOf $2 $3 "0123456789"
        ${If} $2 = 0
        ${OrIf} $4 S== "0"
        ${OrIf} $3 S== ""
            StrCpy $0 ""
        ${Else}
            StrLen $2 $3
            ${If} $2 > 3
            ${OrIf} $3 > 256
                StrCpy $0 ""
            ${Else}
                StrCpy $0 "COM$3"
            ${EndIf}
        ${EndIf}
    ${Else}
        StrCpy $4 $1 1
        !insertmacro Contains $4 "abcdefghijklmnopqrstuvwxyz" $4
        !insertmacro OnlyOf $2 $1 "abcdefghijklmnopqrstuvwxyz0123456789_-."
        ${If} $4 = 0
        ${OrIf} $2 = 0
        ${OrIf} $1 S== "con"
        ${OrIf} $1 S== "prn"
        ${OrIf} $1 S== "aux"
        ${OrIf} $1 S== "nul"
        ${OrIf} $3 S== "lpt"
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

; FirstWord TEXT: pushes TEXT up to its first space, colon, tab or line end,
; its code units read as numbers.
Function FirstWord
    Exch $0
    Push $1 ; a copy of TEXT
    Push $2 ; its length
    Push $3 ; index
    Push $4 ; code unit
    StrLen $2 $0
    System::Call '*(&w${NSIS_MAX_STRLEN} r0) p .r1'
    ${ForEach} $3 0 $2 + 1
        ${If} $3 = $2
            ${Break}
        ${EndIf}
        IntPtrOp $4 $3 + $3
        IntPtrOp $4 $1 + $4
        System::Call '*$4(&i2 .r4)'
        IntOp $4 $4 & 0xFFFF
        ${If} $4 = 32
        ${OrIf} $4 = 58
        ${OrIf} $4 = 9
        ${OrIf} $4 = 13
        ${OrIf} $4 = 10
            ${Break}
        ${EndIf}
    ${Next}
    System::Free $1
    StrCpy $0 $0 $3
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; EndsLine TEXT: pushes 1 when TEXT ends with a line feed, else 0.
Function EndsLine
    Exch $0
    Push $1
    StrCpy $0 $0 1 -1
    System::Call '*(&w2 r0) p .r1'
    System::Call '*$1(&i2 .r0)'
    System::Free $1
    IntOp $0 $0 & 0xFFFF
    ${If} $0 = 10
        StrCpy $0 1
    ${Else}
        StrCpy $0 0
    ${EndIf}
    Pop $1
    Exch $0
FunctionEnd

; StandardSpeed BAUD: pushes BAUD when it is one of SPEEDS, compared whole,
; else "".
Function StandardSpeed
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $0
    Call AsciiLower
    Pop $2
    !insertmacro OnlyOf $3 $2 "0123456789"
    StrCpy $1 "${SPEEDS} "
    StrCpy $0 ""
    ${Do}
        ${If} $3 = 0
            ${Break}
        ${EndIf}
        Push $1
        Call FirstWord
        Pop $3
        ${If} $3 S== ""
            ${Break}
        ${EndIf}
        ${If} $3 S== $2
            StrCpy $0 $2
            ${Break}
        ${EndIf}
        StrLen $3 "$3 "
        StrCpy $1 $1 "" $3
    ${Loop}
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd
!macro StandardSpeed RESULT BAUD
    Push "${BAUD}"
    Call StandardSpeed
    Pop ${RESULT}
!macroend

; OneOf VALUE CHOICES: pushes VALUE in lower case when it is one of the
; space-separated words CHOICES (in lower case) in any case, else "".
Function OneOf
    Exch $1 ; choices
    Exch
    Exch $0 ; value
    Push $2
    Push $3
    Push $0
    Call AsciiLower
    Pop $2
    StrCpy $1 "$1 "
    StrCpy $0 ""
    ${Do}
        Push $1
        Call FirstWord
        Pop $3
        ${If} $3 S== ""
        ${OrIf} $2 S== ""
            ${Break}
        ${EndIf}
        ${If} $3 S== $2
            StrCpy $0 $2
            ${Break}
        ${EndIf}
        StrLen $3 "$3 "
        StrCpy $1 $1 "" $3
    ${Loop}
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; LineEnding END, FlowName FLOW, OnOff SWITCH: push the value in lower case when
; it is one of its own words in any case, else "": none, cr, lf or crlf; none,
; rtscts or xonxoff; on or off.
!macro OneOf RESULT VALUE CHOICES
    Push "${VALUE}"
    Push "${CHOICES}"
    Call OneOf
    Pop ${RESULT}
!macroend
!macro LineEnding RESULT END
    !insertmacro OneOf ${RESULT} "${END}" "none cr lf crlf"
!macroend
!macro FlowName RESULT FLOW
    !insertmacro OneOf ${RESULT} "${FLOW}" "none rtscts xonxoff"
!macroend
!macro OnOff RESULT SWITCH
    !insertmacro OneOf ${RESULT} "${SWITCH}" "on off"
!macroend

; CodeAt INDEX: pushes the code unit at INDEX of the command line, as a
; number.
Function CodeAt
    Exch $0
    IntPtrOp $0 $0 + $0
    IntPtrOp $0 $CmdPtr + $0
    System::Call '*$0(&i2 .r0)'
    IntOp $0 $0 & 0xFFFF
    Exch $0
FunctionEnd

; AppendCode CODE: adds the code unit CODE (a register, changed) to $Token,
; $TokenShown and $TokenLower (see NextToken). Uses $2.
!macro AppendCode CODE
    IntFmt $2 "%c" ${CODE}
    StrCpy $Token "$Token$2"
    ${If} ${CODE} < 32
    ${OrIf} ${CODE} > 126
        IntFmt $2 "\u%04X" ${CODE}
        StrCpy $TokenShown "$TokenShown$2"
        IntFmt $2 "\u%04x" ${CODE}
        StrCpy $TokenLower "$TokenLower$2"
    ${Else}
        StrCpy $TokenShown "$TokenShown$2"
        ${If} ${CODE} >= 65
        ${AndIf} ${CODE} <= 90
            IntOp ${CODE} ${CODE} + 32
            IntFmt $2 "%c" ${CODE}
        ${EndIf}
        StrCpy $TokenLower "$TokenLower$2"
    ${EndIf}
!macroend

; NextToken: reads the next option of the command line from $Pos on. Options
; are separated by spaces and tabs outside double quotes, and the quotes are
; dropped, as the C runtime splits a command line: "/PORT=COM3" is the option
; /PORT=COM3, and "/SPEED=57600 115200" one option whose value holds a space.
; An unquoted option that starts with /D= takes the rest of the line, as NSIS
; reads it. Sets $TokenKind to 0 when no option is left, 2 for /D= (the folder
; in $Token; 3 when it holds a character no Windows name holds), else 1, with the option in $Token as written, in $TokenShown
; with each code unit outside printable ASCII as \uXXXX,
; and in $TokenLower as $TokenShown with A to Z as a to z. Characters are
; handled as numbers, never compared as text, and each pass of a loop moves
; $Pos on.
Function NextToken
    Push $0 ; code unit
    Push $1 ; 1: inside quotes
    Push $2
    StrCpy $Token ""
    StrCpy $TokenShown ""
    StrCpy $TokenLower ""
    StrCpy $TokenKind 0
    ${DoWhile} $Pos < $CmdLength
        Push $Pos
        Call CodeAt
        Pop $0
        ${If} $0 <> 32
        ${AndIf} $0 <> 9
            ${Break}
        ${EndIf}
        IntOp $Pos $Pos + 1
    ${Loop}
    ${If} $Pos >= $CmdLength
        Goto token_done
    ${EndIf}
    StrCpy $TokenKind 1
    ; /D=
    StrCpy $2 ""
    ${ForEach} $1 0 2 + 1
        IntOp $0 $Pos + $1
        ${If} $0 < $CmdLength
            Push $0
            Call CodeAt
            Pop $0
            StrCpy $2 "$2.$0"
        ${EndIf}
    ${Next}
    ${If} $2 S== ".47.68.61"
        StrCpy $TokenKind 2
        IntOp $Pos $Pos + 3
        StrCpy $1 0 ; index in the folder
        ${DoWhile} $Pos < $CmdLength
            Push $Pos
            Call CodeAt
            Pop $0
            IntOp $Pos $Pos + 1
            ; What no Windows name holds: controls, " < > | ? *, and a colon
            ; but a drive's.
            ${If} $0 < 32
            ${OrIf} $0 = 34
            ${OrIf} $0 = 60
            ${OrIf} $0 = 62
            ${OrIf} $0 = 124
            ${OrIf} $0 = 63
            ${OrIf} $0 = 42
                StrCpy $TokenKind 3
            ${ElseIf} $0 = 58
            ${AndIf} $1 <> 1
                StrCpy $TokenKind 3
            ${EndIf}
            IntOp $1 $1 + 1
            !insertmacro AppendCode $0
        ${Loop}
        Goto token_done
    ${EndIf}
    StrCpy $1 0
    ${DoWhile} $Pos < $CmdLength
        Push $Pos
        Call CodeAt
        Pop $0
        IntOp $Pos $Pos + 1
        ${If} $0 = 34
            IntOp $1 1 - $1
            ${Continue}
        ${EndIf}
        ${If} $1 = 0
            ${If} $0 = 32
            ${OrIf} $0 = 9
                ${Break}
            ${EndIf}
        ${EndIf}
        !insertmacro AppendCode $0
    ${Loop}
token_done:
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; TakeVersionPart VERSION NUMBER: takes the first dot-separated field of the
; version in the register VERSION, and the dot after it, off VERSION into NUMBER:
; its digits read in decimal, leading zeros dropped; 0 for a field that is not a
; number.
; Uses $5, $6 and $7.
!macro TakeVersionPart VERSION NUMBER
    StrCpy ${NUMBER} ""
    StrCpy $6 0
    ${Do}
        StrCpy $7 ${VERSION} 1 $6
        ${If} $7 == ""
        ${OrIf} $7 == "."
            ${Break}
        ${EndIf}
        IntOp $6 $6 + 1
        ${If} ${NUMBER} != "x"
            !insertmacro Contains $5 "0123456789" $7
            ${If} $5 == 0
                StrCpy ${NUMBER} "x"
            ${ElseIf} ${NUMBER} != ""
                StrCpy ${NUMBER} "${NUMBER}$7"
            ${ElseIf} $7 != "0"
                StrCpy ${NUMBER} $7
            ${EndIf}
        ${EndIf}
    ${Loop}
    ${If} ${NUMBER} == "x"
    ${OrIf} ${NUMBER} == ""
        StrCpy ${NUMBER} 0
    ${EndIf}
    IntOp $6 $6 + 1
    StrCpy ${VERSION} ${VERSION} "" $6
!macroend

; CompareVersions A B: pushes 1 when version A is newer than B, -1 when it is
; older, 0 when they are the same, comparing the dot-separated numbers from the
; left one by one, a missing one counting as 0; so 1.00 and 1.0 are the same and
; 1.10 is newer than 1.9.
Function CompareVersions
    Exch $1 ; B
    Exch
    Exch $0 ; A
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    Push $7
    StrCpy $4 0
    ${Do}
        ${If} $0 == ""
        ${AndIf} $1 == ""
            ${Break}
        ${EndIf}
        !insertmacro TakeVersionPart $0 $2
        !insertmacro TakeVersionPart $1 $3
        ${If} $2 > $3
            StrCpy $4 1
            ${Break}
        ${ElseIf} $2 < $3
            StrCpy $4 -1
            ${Break}
        ${EndIf}
    ${Loop}
    StrCpy $0 $4
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Exch
    Pop $1
    Exch $0
FunctionEnd

; ProductName FILE: pushes the product name FILE's version record gives
; ("Morvanel" for Morvanel.exe and for this setup's uninstaller), or "".
Function ProductName
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    StrCpy $4 ""
    System::Call 'version::GetFileVersionInfoSizeW(w r0, *i 0) i.r1'
    ${If} $1 > 0
        System::Alloc $1
        Pop $2
        System::Call 'version::GetFileVersionInfoW(w r0, i 0, i r1, p r2) i.r3'
        ${If} $3 <> 0
            ; The first language and code page the record has, "040904b0".
            System::Call 'version::VerQueryValueW(p r2, w "\VarFileInfo\Translation", *p .r3, *i .r1) i.r0'
            ${If} $0 <> 0
            ${AndIf} $1 >= 4
                System::Call '*$3(&i2 .r0, &i2 .r1)'
                IntFmt $0 "%04x" $0
                IntFmt $1 "%04x" $1
                System::Call 'version::VerQueryValueW(p r2, w "\StringFileInfo\$0$1\ProductName", *p .r3, *i .r1) i.r0'
                ${If} $0 <> 0
                ${AndIf} $1 > 0
                    System::Call '*$3(&w${NSIS_MAX_STRLEN} .r4)'
                ${EndIf}
            ${EndIf}
        ${EndIf}
        System::Free $2
    ${EndIf}
    StrCpy $0 $4
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; FileSize FILE: pushes FILE's size in bytes, or "" when it cannot be read.
Function FileSize
    Exch $0
    Push $1
    ClearErrors
    FileOpen $1 $0 r
    ${If} ${Errors}
        StrCpy $0 ""
    ${Else}
        FileSeek $1 0 END $0
        FileClose $1
    ${EndIf}
    Pop $1
    Exch $0
FunctionEnd

; RecordFile NAME: writes into the folder's record of what this setup wrote
; that $INSTDIR\NAME is this setup's, with its size. Uses $0.
!macro RecordFile NAME
    Push "$INSTDIR\${NAME}"
    Call FileSize
    Pop $0
    WriteINIStr "$INSTDIR\${RECORD}" "Files" "${NAME}" $0
!macroend

; FirstForeign NAME: sets $R1 to NAME when $R1 is still "" and $INSTDIR holds a
; NAME that is not Morvanel's: with a record ($R2 is 1), one the record does
; not name with its present size. Uses $0 and $1.
!macro FirstForeign NAME
    ${If} $R1 == ""
    ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
        StrCpy $1 ""
        ${If} $R2 = 1
            ReadINIStr $1 "$INSTDIR\${RECORD}" "Files" "${NAME}"
        ${EndIf}
        Push "$INSTDIR\${NAME}"
        Call FileSize
        Pop $0
        ${If} $1 S== ""
        ${OrIf} $1 S!= $0
            StrCpy $R1 "${NAME}"
        ${EndIf}
    ${EndIf}
!macroend

; ForeignFile: sets $R1 to the first file this setup would write that $INSTDIR
; already holds and that is not Morvanel's, else to "". Where an earlier setup
; kept its record (RECORD), the files it names with the size they still have
; are Morvanel's, and no other. A folder without one is Morvanel's when it holds
; a Morvanel.exe or an Uninstall.exe whose version record names Morvanel (an
; install older than the record, or the zip unpacked). Another program's files
; there are neither written over nor, later, removed by the uninstaller.
Function ForeignFile
    Push $0
    Push $1
    Push $R2
    StrCpy $R1 ""
    StrCpy $R2 0
    ${If} ${FileExists} "$INSTDIR\${RECORD}"
        StrCpy $R2 1
    ${Else}
        ${ForEach} $0 0 1 + 1
            ${If} $0 == 0
                StrCpy $1 "$INSTDIR\Morvanel.exe"
            ${Else}
                StrCpy $1 "$INSTDIR\Uninstall.exe"
            ${EndIf}
            ${If} ${FileExists} $1
                Push $1
                Call ProductName
                Pop $1
                ${If} $1 S== "${NAME}"
                    Goto ours
                ${EndIf}
            ${EndIf}
        ${Next}
    ${EndIf}
    !insertmacro MORVANEL_EACH_FILE FirstForeign
    !insertmacro FirstForeign "Uninstall.exe"
ours:
    Pop $R2
    Pop $1
    Pop $0
FunctionEnd

; Say MESSAGE: shows MESSAGE in a message box (not when silent) and writes it to
; the standard error, or the console, of whoever started the setup.
!macro SayFunction UN
Function ${UN}Say
    Exch $0
    ${IfNot} ${Silent}
        MessageBox MB_ICONSTOP|MB_OK "$0"
    ${EndIf}
    Push $1
    Push $2
    Push $3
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
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro SayFunction ""
!insertmacro SayFunction "un."

; FailSetup MESSAGE: says what is wrong (Say) and ends the setup with status
; 2, before anything is installed.
Function FailSetup
    Call Say
    SetErrorLevel 2
    Quit
FunctionEnd

; Fail MESSAGE: keeps MESSAGE as what is wrong with the command line, unless
; something was found wrong before.
!macro Fail MESSAGE
    StrLen $0 $Failure
    ${If} $0 = 0
        StrCpy $Failure "${MESSAGE}"
    ${EndIf}
!macroend

; TakeOption NAME LOWER CHECK VAR SEEN ERROR: when $Token is NAME=VALUE (NAME
; in any case; LOWER is NAME in lower case), sets VAR to VALUE as the macro
; CHECK reads it, and goes on to the next option; keeps ERROR as the failure
; when CHECK finds VALUE bad ($R1 is then VALUE as a message shows it, $R2 the
; name as written), and OptionTwice when SEEN (1 once NAME was taken) says NAME
; came before. Within the loop over the options only; uses $0 to $2.
!macro TakeOption NAME LOWER CHECK VAR SEEN ERROR
    StrLen $1 "${LOWER}"
    StrCpy $2 $TokenLower $1
    ${If} $2 S== "${LOWER}"
        StrCpy $R1 $TokenShown "" $1
        StrCpy $R2 $TokenShown $1
        StrCpy $2 $Token "" $1
        ${If} ${SEEN} = 1
            StrCpy $R1 "${NAME}"
            !insertmacro Fail "$(OptionTwice)"
            ${Continue}
        ${EndIf}
        StrCpy ${SEEN} 1
        !insertmacro ${CHECK} $1 $2
        ${If} $1 S== ""
            !insertmacro Fail "${ERROR}"
            ${Continue}
        ${EndIf}
        StrCpy ${VAR} $1
        ${Continue}
    ${EndIf}
!macroend

!macro NormalFolderFunction UN
; NormalFolder FOLDER: pushes FOLDER as Windows reads it: made whole
; (GetFullPathNameW, which resolves . and ..), each of its names without the
; dots and spaces it ends with, which Windows drops, and no backslash at its
; end but a drive's own (C:\); "" when it cannot be read so.
Function ${UN}NormalFolder
    Exch $0
    Push $1 ; what GetFullPathNameW gives
    Push $2 ; its length
    Push $3 ; index
    Push $4 ; code unit
    Push $5 ; the name being read
    Push $6 ; its length without the dots and spaces it ends with
    Push $7 ; the result
    Push $8 ; the names in it
    IntOp $2 ${NSIS_MAX_STRLEN} * 2
    System::Alloc $2
    Pop $1
    System::Call 'kernel32::GetFullPathNameW(w r0, i ${NSIS_MAX_STRLEN}, p r1, p 0) i .r2'
    StrCpy $7 ""
    StrCpy $8 0
    ${If} $2 = 0
    ${OrIf} $2 >= ${NSIS_MAX_STRLEN}
        Goto normal_done
    ${EndIf}
    StrCpy $3 0
    ; \\server\share: the two backslashes stay.
    System::Call '*$1(&i2 .r4, &i2 .r5)'
    ${If} $4 = 92
    ${AndIf} $5 = 92
        StrCpy $7 "\\"
        StrCpy $3 2
    ${EndIf}
    StrCpy $5 ""
    StrCpy $6 0
    ${DoWhile} $3 <= $2
        ${If} $3 < $2
            IntPtrOp $4 $3 + $3
            IntPtrOp $4 $1 + $4
            System::Call '*$4(&i2 .r4)'
            IntOp $4 $4 & 0xFFFF
        ${Else}
            StrCpy $4 92
        ${EndIf}
        IntOp $3 $3 + 1
        ${If} $4 = 92
            StrCpy $5 $5 $6
            ${If} $6 > 0
                ${If} $8 > 0
                    StrCpy $7 "$7\"
                ${EndIf}
                StrCpy $7 "$7$5"
                IntOp $8 $8 + 1
            ${EndIf}
            StrCpy $5 ""
            StrCpy $6 0
            ${Continue}
        ${EndIf}
        ${If} $4 = 46
        ${OrIf} $4 = 32
            IntFmt $4 "%c" $4
            StrCpy $5 "$5$4"
        ${Else}
            IntFmt $4 "%c" $4
            StrCpy $5 "$5$4"
            StrLen $6 $5
        ${EndIf}
    ${Loop}
    ${If} $8 = 1
        StrCpy $7 "$7\"
    ${EndIf}
normal_done:
    System::Free $1
    StrCpy $0 $7
    Pop $8
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd
!macroend
!insertmacro NormalFolderFunction ""
!insertmacro NormalFolderFunction "un."

Function .onInit
    ; The earlier install's choice, if it still makes sense.
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "Port"
    !insertmacro PortName $Port $0
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "Speed"
    !insertmacro StandardSpeed $Speed $0
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "LineEnd"
    !insertmacro LineEnding $LineEnd $0
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "Flow"
    !insertmacro FlowName $Flow $0
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "Dtr"
    !insertmacro OnOff $Dtr $0
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "Rts"
    !insertmacro OnOff $Rts $0
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "Reconnect"
    !insertmacro OnOff $Reconnect $0

    ; The whole command line, as the process got it. What the script cannot
    ; hold is refused, but read still for /S, so that a silent setup stays silent.
    System::Call 'kernel32::GetCommandLineW() p .r0'
    StrCpy $CmdPtr $0
    System::Call 'kernel32::lstrlenW(p r0) i .r0'
    StrCpy $CmdLength $0
    StrCpy $Failure ""
    ${If} $CmdLength >= ${NSIS_MAX_STRLEN}
        StrCpy $R1 $CmdLength
        StrCpy $Failure "$(TooLong)"
    ${EndIf}
    ; The program's own name first, as the C runtime reads it.
    StrCpy $Pos 0
    Push 0
    Call CodeAt
    Pop $0
    ${If} $0 = 34
        StrCpy $Pos 1
        ${DoWhile} $Pos < $CmdLength
            Push $Pos
            Call CodeAt
            Pop $0
            IntOp $Pos $Pos + 1
            ${If} $0 = 34
                ${Break}
            ${EndIf}
        ${Loop}
    ${Else}
        ${DoWhile} $Pos < $CmdLength
            Push $Pos
            Call CodeAt
            Pop $0
            ${If} $0 = 32
            ${OrIf} $0 = 9
                ${Break}
            ${EndIf}
            IntOp $Pos $Pos + 1
        ${Loop}
    ${EndIf}

    ; Each option once, each value whole. /S makes the setup silent, quoted or
    ; not, and followed by any line-end characters; /NCRC is NSIS's own; /D=
    ; takes the rest of the line.
    StrCpy $R3 0 ; /S seen
    StrCpy $R0 0 ; /D= seen (its $TokenKind), its folder in $R4 and shown in $R5
    StrCpy $3 0 ; /PORT= seen, and so on
    StrCpy $4 0
    StrCpy $5 0
    StrCpy $6 0
    StrCpy $7 0
    StrCpy $8 0
    StrCpy $9 0
    ${Do}
        Call NextToken
        ${If} $TokenKind = 0
            ${Break}
        ${EndIf}
        ${If} $TokenKind >= 2
            StrCpy $R0 $TokenKind
            StrCpy $R4 $Token
            StrCpy $R5 $TokenShown
            ${Break}
        ${EndIf}
        StrLen $0 $Token
        ${If} $0 = 0
            ${Continue} ; "" stands for nothing
        ${EndIf}
        ; A line's end after /S too (a script saved with CR LF line ends).
        StrCpy $0 $TokenShown
        ${Do}
            StrCpy $1 $0 6 -6
            ${If} $1 S== "\u000D"
            ${OrIf} $1 S== "\u000A"
            ${OrIf} $1 S== "\u000B"
            ${OrIf} $1 S== "\u000C"
                StrCpy $0 $0 -6
            ${Else}
                ${Break}
            ${EndIf}
        ${Loop}
        ${If} $0 S== "/S"
            StrCpy $R3 1
            ${Continue}
        ${EndIf}
        ${If} $TokenShown S== "/NCRC"
            ${Continue}
        ${EndIf}
        StrLen $0 $Failure
        ${If} $0 > 0
            ${Continue} ; refused already: only /S still counts
        ${EndIf}
        !insertmacro TakeOption "/PORT=" "/port=" PortName $Port $3 "$(BadPort)"
        !insertmacro TakeOption "/SPEED=" "/speed=" StandardSpeed $Speed $4 "$(BadSpeed)"
        !insertmacro TakeOption "/LINEEND=" "/lineend=" LineEnding $LineEnd $5 "$(BadLineEnd)"
        !insertmacro TakeOption "/FLOW=" "/flow=" FlowName $Flow $6 "$(BadFlow)"
        !insertmacro TakeOption "/DTR=" "/dtr=" OnOff $Dtr $7 "$(BadOnOff)"
        !insertmacro TakeOption "/RTS=" "/rts=" OnOff $Rts $8 "$(BadOnOff)"
        !insertmacro TakeOption "/RECONNECT=" "/reconnect=" OnOff $Reconnect $9 "$(BadOnOff)"
        StrCpy $R1 $TokenShown
        !insertmacro Fail "$(BadOption)"
    ${Loop}
    ${If} $R3 = 1
        SetSilent silent
    ${Else}
        SetSilent normal
    ${EndIf}

    ; One setup at a time: a second would write the same files.
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "Local\Morvanel.Setup") p .r0 ?e'
    Pop $1
    ${If} $1 = 183 ; ERROR_ALREADY_EXISTS
        Push "$(AnotherSetup)"
        Call FailSetup
    ${EndIf}
    StrLen $0 $Failure
    ${If} $0 > 0
        Push $Failure
        Call FailSetup
    ${EndIf}

    ; RTS/CTS flow control drives RTS itself.
    ${If} $Flow S== "rtscts"
        ${If} $8 = 1
            Push "$(RtsWithRtsCts)"
            Call FailSetup
        ${EndIf}
        StrCpy $Rts "on"
    ${EndIf}
    ${If} $Port S== ""
        StrCpy $Port "${DEFAULT_PORT}"
    ${EndIf}
    ${If} $Speed S== ""
        StrCpy $Speed "${DEFAULT_SPEED}"
    ${EndIf}
    ${If} $LineEnd S== ""
        StrCpy $LineEnd "${DEFAULT_LINE_END}"
    ${EndIf}
    ${If} $Flow S== ""
        StrCpy $Flow "none"
    ${EndIf}
    ${If} $Dtr S== ""
        StrCpy $Dtr "on"
    ${EndIf}
    ${If} $Rts S== ""
        StrCpy $Rts "on"
    ${EndIf}
    ${If} $Reconnect S== ""
        StrCpy $Reconnect "off"
    ${EndIf}

    ; The folder, as Windows will read it: a whole path, C:\... or \\server\share\....
    ${If} $R0 = 3
        StrCpy $R1 $R5
        Push "$(BadFolder)"
        Call FailSetup
    ${ElseIf} $R0 = 2
        StrCpy $0 $R4 2 1
        StrCpy $1 $R4 2
        ${If} $0 S== ":\"
        ${OrIf} $1 S== "\\"
            Push $R4
            Call NormalFolder
            Pop $0
        ${Else}
            StrCpy $0 ""
        ${EndIf}
        ${If} $0 S== ""
            StrCpy $R1 $R5
            Push "$(BadFolder)"
            Call FailSetup
        ${EndIf}
        StrCpy $INSTDIR $0
    ${Else}
        Push $INSTDIR
        Call NormalFolder
        Pop $0
        ${If} $0 S!= ""
            StrCpy $INSTDIR $0
        ${EndIf}
    ${EndIf}

    ; A newer Morvanel is not replaced silently.
    ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $R1 != ""
        Push $R1
        Push "${VERSION}"
        Call CompareVersions
        Pop $0
        ${If} $0 == 1
            ${If} ${Silent}
                Push "$(Newer) $(NewerRefused)"
                Call FailSetup
            ${EndIf}
            MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "$(Newer) $(NewerAsk)" IDYES newer_accepted
            SetErrorLevel 2
            Quit
        newer_accepted:
        ${EndIf}
    ${EndIf}

    ; A silent setup has its folder now; the pages check it when it is chosen.
    ${If} ${Silent}
        Call ForeignFile
        ${If} $R1 != ""
            Push "$(ForeignFiles) $(NothingInstalled)"
            Call FailSetup
        ${EndIf}
    ${EndIf}
FunctionEnd

Function DirectoryLeave
    Push $INSTDIR
    Call NormalFolder
    Pop $0
    ${If} $0 S== ""
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(FolderUnreadable)"
        Abort
    ${EndIf}
    StrCpy $INSTDIR $0
    Call ForeignFile
    ${If} $R1 != ""
        MessageBox MB_ICONEXCLAMATION|MB_OK "$(ForeignFiles)"
        Abort
    ${EndIf}
FunctionEnd

; ----------------------------------------------------------------------------
; the "Serial port" page

; RunProgram ARGUMENTS: runs the program, unpacked into the setup's temporary
; folder, with ARGUMENTS; sets $ProgramStatus to its exit status ("error" or
; "timeout" when it did not run to its end) and pushes what it printed ("" when
; it failed). What nsExec captures is cut at 1,024 characters.
Function RunProgram
    Exch $0
    ${If} $ProgramReady != 1
        InitPluginsDir
        SetOutPath "$PLUGINSDIR\program"
        !insertmacro MORVANEL_PROGRAM_FILES
        StrCpy $ProgramReady 1
    ${EndIf}
    nsExec::ExecToStack /TIMEOUT=20000 '"$PLUGINSDIR\program\Morvanel.exe" $0'
    Pop $ProgramStatus
    Pop $0
    ${If} $ProgramStatus != 0
        StrCpy $0 ""
    ${EndIf}
    Exch $0
FunctionEnd

; Unescape FIELD: pushes a field of the port table as the page shows it, with
; \\ and \uXXXX undone, except for what --list writes out, which stays written
; out as --list writes it (control/printable_text.h): the C0 controls and DEL
; as \xHH (\t, \n and \r among them), the C1 controls, the bidirectional
; controls and unpaired surrogates as \uXXXX, in upper case. So no port's name
; can reorder or break the line the page shows it in.
Function Unescape
    Exch $0
    Push $1 ; the result
    Push $2 ; index
    Push $3 ; character
    Push $4 ; its code
    Push $5 ; 1: it stays written out
    Push $6
    Push $7
    StrCpy $1 ""
    StrCpy $2 0
    StrLen $7 $0 ; its length
    ${Do}
        ${If} $2 >= $7
            ${Break}
        ${EndIf}
        StrCpy $3 $0 1 $2
        IntOp $2 $2 + 1
        ${If} $3 S!= "\"
            StrCpy $1 "$1$3"
            ${Continue}
        ${EndIf}
        StrCpy $3 $0 1 $2
        IntOp $2 $2 + 1
        ${If} $3 S== "t"
            StrCpy $4 9
        ${ElseIf} $3 S== "n"
            StrCpy $4 10
        ${ElseIf} $3 S== "r"
            StrCpy $4 13
        ${ElseIf} $3 S== "u"
            StrCpy $4 $0 4 $2
            IntOp $2 $2 + 4
            IntOp $4 0x$4 + 0
        ${Else}
            StrCpy $1 "$1$3" ; \\, or a character after a backslash
            ${Continue}
        ${EndIf}
        ${If} $4 < 0x20
        ${OrIf} $4 = 0x7f
            IntFmt $3 "\x%02X" $4
            StrCpy $1 "$1$3"
            ${Continue}
        ${EndIf}
        StrCpy $5 0
        ${If} $4 >= 0x80
        ${AndIf} $4 <= 0x9f
            StrCpy $5 1
        ${EndIf}
        ${If} $4 = 0x61c
        ${OrIf} $4 = 0x200e
        ${OrIf} $4 = 0x200f
            StrCpy $5 1
        ${EndIf}
        ${If} $4 >= 0x202a
        ${AndIf} $4 <= 0x202e
            StrCpy $5 1
        ${EndIf}
        ${If} $4 >= 0x2066
        ${AndIf} $4 <= 0x2069
            StrCpy $5 1
        ${EndIf}
        ${If} $4 >= 0xdc00
        ${AndIf} $4 <= 0xdfff
            StrCpy $5 1 ; a low surrogate with no high one before it
        ${EndIf}
        ${If} $4 >= 0xd800
        ${AndIf} $4 <= 0xdbff
            ; Whole only with the low surrogate written right after it.
            StrCpy $5 1
            StrCpy $3 $0 2 $2
            ${If} $3 S== "\u"
                IntOp $6 $2 + 2
                StrCpy $6 $0 4 $6
                IntOp $6 0x$6 + 0
                ${If} $6 >= 0xdc00
                ${AndIf} $6 <= 0xdfff
                    IntFmt $3 "%c" $4
                    IntFmt $6 "%c" $6
                    StrCpy $1 "$1$3$6"
                    IntOp $2 $2 + 6
                    ${Continue}
                ${EndIf}
            ${EndIf}
        ${EndIf}
        ${If} $5 == 1
            IntFmt $3 "\u%04X" $4
        ${Else}
            IntFmt $3 "%c" $4
        ${EndIf}
        StrCpy $1 "$1$3"
    ${Loop}
    StrCpy $0 $1
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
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
    ${NSD_CreateLabel} 0 0 100% 40u "$(PortIntro)"
    Pop $0
    ${NSD_CreateLabel} 0 46u 64% 10u "$(PortLabel)"
    Pop $0
    ${NSD_CreateDropList} 0 58u 64% 120u ""
    Pop $PortList
    ${NSD_CreateLabel} 68% 46u 32% 10u "$(SpeedLabel)"
    Pop $0
    ${NSD_CreateDropList} 68% 58u 32% 120u ""
    Pop $SpeedList
    ${NSD_CreateLabel} 0 78u 48% 10u "$(LineEndLabel)"
    Pop $0
    ${NSD_CreateDropList} 0 90u 48% 60u ""
    Pop $LineEndList
    ${NSD_CreateLabel} 52% 78u 48% 10u "$(FlowLabel)"
    Pop $0
    ${NSD_CreateDropList} 52% 90u 48% 60u ""
    Pop $FlowList
    ${NSD_CreateCheckbox} 0 108u 30% 12u "$(DtrLabel)"
    Pop $DtrBox
    ${NSD_CreateCheckbox} 32% 108u 30% 12u "$(RtsLabel)"
    Pop $RtsBox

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
    ; The table comes through a file: nsExec would cut what it captures at
    ; 1,024 characters, and a line of the file always fits into a string.
    Delete "$PLUGINSDIR\ports.txt"
    Push '"--port-table=$PLUGINSDIR\ports.txt"'
    Call RunProgram
    Pop $0
    ClearErrors
    ${If} $ProgramStatus == 0
        FileOpen $R0 "$PLUGINSDIR\ports.txt" r
    ${Else}
        SetErrors
    ${EndIf}
    StrCpy $R5 0 ; 1: within a line longer than a string, which is left out
    ${IfNot} ${Errors}
    ${Do}
        ClearErrors
        FileRead $R0 $R1
        ${If} ${Errors}
            ${Break}
        ${EndIf}
        Push $R1
        Call EndsLine
        Pop $2
        ${If} $2 = 0
            StrCpy $R5 1
            ${Continue}
        ${ElseIf} $R5 == 1
            StrCpy $R5 0
            ${Continue}
        ${EndIf}
        StrCpy $R1 $R1 -1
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
    FileClose $R0
    ${EndIf}
    ${If} $R4 == 0
        ${NSD_CreateLabel} 0 124u 100% 16u "$(NoPort)"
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

    ; The line endings, the earlier choice or none selected.
    ${NSD_CB_AddString} $LineEndList "$(LineEndNone)"
    ${NSD_CB_AddString} $LineEndList "CR"
    ${NSD_CB_AddString} $LineEndList "LF"
    ${NSD_CB_AddString} $LineEndList "CR LF"
    ${If} $LineEnd == "cr"
        ${NSD_CB_SetSelectionIndex} $LineEndList 1
    ${ElseIf} $LineEnd == "lf"
        ${NSD_CB_SetSelectionIndex} $LineEndList 2
    ${ElseIf} $LineEnd == "crlf"
        ${NSD_CB_SetSelectionIndex} $LineEndList 3
    ${Else}
        ${NSD_CB_SetSelectionIndex} $LineEndList 0
    ${EndIf}

    ; The flow control, DTR and RTS, the earlier choice or the program's
    ; defaults; RTS is the flow control's own under RTS/CTS.
    ${NSD_CB_AddString} $FlowList "$(FlowNone)"
    ${NSD_CB_AddString} $FlowList "RTS/CTS"
    ${NSD_CB_AddString} $FlowList "XON/XOFF"
    ${If} $Flow S== "rtscts"
        ${NSD_CB_SetSelectionIndex} $FlowList 1
    ${ElseIf} $Flow S== "xonxoff"
        ${NSD_CB_SetSelectionIndex} $FlowList 2
    ${Else}
        ${NSD_CB_SetSelectionIndex} $FlowList 0
    ${EndIf}
    ${If} $Dtr S!= "off"
        ${NSD_Check} $DtrBox
    ${EndIf}
    ${If} $Rts S!= "off"
        ${NSD_Check} $RtsBox
    ${EndIf}
    ${NSD_OnChange} $FlowList FlowChanged
    Push $FlowList
    Call FlowChanged
    nsDialogs::Show
FunctionEnd

; FlowChanged LIST: greys the RTS box while RTS/CTS is chosen, checked.
Function FlowChanged
    Pop $0
    ${NSD_CB_GetSelectionIndex} $FlowList $0
    ${If} $0 = 1
        ${NSD_Check} $RtsBox
        EnableWindow $RtsBox 0
    ${Else}
        EnableWindow $RtsBox 1
    ${EndIf}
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
    ${NSD_CB_GetSelectionIndex} $LineEndList $0
    ${If} $0 == 1
        StrCpy $LineEnd "cr"
    ${ElseIf} $0 == 2
        StrCpy $LineEnd "lf"
    ${ElseIf} $0 == 3
        StrCpy $LineEnd "crlf"
    ${Else}
        StrCpy $LineEnd "none"
    ${EndIf}
    ${NSD_CB_GetSelectionIndex} $FlowList $0
    ${If} $0 = 1
        StrCpy $Flow "rtscts"
    ${ElseIf} $0 = 2
        StrCpy $Flow "xonxoff"
    ${Else}
        StrCpy $Flow "none"
    ${EndIf}
    ${NSD_GetState} $DtrBox $0
    ${If} $0 = ${BST_CHECKED}
        StrCpy $Dtr "on"
    ${Else}
        StrCpy $Dtr "off"
    ${EndIf}
    ${NSD_GetState} $RtsBox $0
    ${If} $0 = ${BST_CHECKED}
    ${OrIf} $Flow S== "rtscts"
        StrCpy $Rts "on"
    ${Else}
        StrCpy $Rts "off"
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
    ; Same or older version: every file is written again.
    SetOverwrite on
    !insertmacro MORVANEL_INSTALL_FILES
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    Delete "$INSTDIR\${RECORD}"
    !insertmacro MORVANEL_EACH_FILE RecordFile
    !insertmacro RecordFile "Uninstall.exe"
    FlushINI "$INSTDIR\${RECORD}"

    ; COM1 at 9600 with the program's defaults otherwise: the entry then starts
    ; it with no arguments at all; else each choice that is not the default.
    StrCpy $0 ""
    ${If} $Port S!= "${DEFAULT_PORT}"
    ${OrIf} $Speed S!= "${DEFAULT_SPEED}"
        StrCpy $0 " --settings $Speed,n,8,1"
    ${EndIf}
    ${If} $LineEnd S!= "${DEFAULT_LINE_END}"
        StrCpy $0 "$0 --line-end $LineEnd"
    ${EndIf}
    ${If} $Flow S!= "none"
        StrCpy $0 "$0 --flow $Flow"
    ${EndIf}
    ${If} $Dtr S== "off"
        StrCpy $0 "$0 --dtr off"
    ${EndIf}
    ${If} $Rts S== "off"
        StrCpy $0 "$0 --rts off"
    ${EndIf}
    ${If} $Reconnect S== "on"
        StrCpy $0 "$0 --reconnect"
    ${EndIf}
    ${If} $Port S!= "${DEFAULT_PORT}"
    ${OrIf} $Speed S!= "${DEFAULT_SPEED}"
        StrCpy $0 "$0 $Port"
    ${EndIf}
    StrCpy $0 $0 "" 1 ; the space before the first
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\Morvanel.exe" "$0" "$INSTDIR\Morvanel.exe" 0
    Delete "$SMPROGRAMS\${CHOOSER_EN}.lnk"
    Delete "$SMPROGRAMS\${CHOOSER_VI}.lnk"
    CreateShortcut "$SMPROGRAMS\$(ChooserName).lnk" "$INSTDIR\Morvanel.exe" "--choose-port" "$INSTDIR\Morvanel.exe" 0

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
    WriteRegStr HKCU "${UNINSTALL_KEY}" "LineEnd" "$LineEnd"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Flow" "$Flow"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Dtr" "$Dtr"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Rts" "$Rts"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Reconnect" "$Reconnect"
SectionEnd

; Removes what the setup put there, file by file: the folder may be one of the
; user's (/D=), so nothing else in it is touched, and it goes only when empty.
Section "Uninstall"
    SetShellVarContext current
    ; Morvanel.exe first: while it runs, Windows keeps it and the DLLs it has
    ; loaded, and once the entry and the shortcut were gone nothing would remove
    ; them. So while it runs, nothing at all is removed.
    ${Do}
        ClearErrors
        Delete "$INSTDIR\Morvanel.exe"
        ${IfNot} ${Errors}
            ${Break}
        ${EndIf}
        ${If} ${Silent}
            Push "$(StillRunning)"
            Call un.Say
            SetErrorLevel 2
            Abort
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" IDRETRY uninstall_again
        SetErrorLevel 2
        Abort
    uninstall_again:
    ${Loop}
    !insertmacro MORVANEL_UNINSTALL_FILES
    Delete "$INSTDIR\Uninstall.exe"
    Delete "$INSTDIR\${RECORD}"
    RMDir "$INSTDIR"

    ; The shortcuts and the entry (with the port chosen) belong to this copy
    ; only when the entry says it is installed here (another copy may have been
    ; installed since): the same folder however it is written, in any case.
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    Push $0
    Call un.NormalFolder
    Pop $0
    Push $INSTDIR
    Call un.NormalFolder
    Pop $1
    System::Call 'kernel32::CompareStringOrdinal(w r0, i -1, w r1, i -1, i 1) i .r2'
    ${If} $0 S!= ""
    ${AndIf} $2 = 2 ; CSTR_EQUAL
        Delete "$SMPROGRAMS\${NAME}.lnk"
        Delete "$SMPROGRAMS\${CHOOSER_EN}.lnk"
        Delete "$SMPROGRAMS\${CHOOSER_VI}.lnk"
        DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${EndIf}
SectionEnd
