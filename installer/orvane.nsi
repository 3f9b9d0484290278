; Per-user installer of Orvane: no administrator rights, everything under the
; user's own profile and registry hive. Built by scripts/release.py, which
; defines VERSION, SOURCE (the source tree), EXE and OUTFILE.
Unicode true
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!ifndef VERSION | SOURCE | EXE | OUTFILE
    !error "define VERSION, SOURCE, EXE and OUTFILE (scripts/release.py does)"
!endif

!ifdef SIGN_HOOK
    !uninstfinalize '${SIGN_HOOK} uninstall.exe "%1"' = 0
    !finalize '${SIGN_HOOK} setup "%1"' = 0
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane"
; The single-instance mutex that a running Orvane holds, in its own session.
!define MUTEX "orvane app"
; Held by setup for its whole run and by the uninstaller while it removes.
; The folder and the entry are the user's in every session of theirs, so
; the first name is the user's own (with their SID) in the global
; namespace; the second, the session's, is the one that setups up to 2.12
; hold, taken as well so that they see this one.
!define USER_SETUP_MUTEX "Global\orvane setup "
!define SETUP_MUTEX "orvane setup"
!define TOKEN_QUERY 8
!define TOKEN_USER 1
!define SYNCHRONIZE 0x00100000
!define ERROR_FILE_NOT_FOUND 2
!define WAIT_ABANDONED 0x80
!define ERROR_ALREADY_EXISTS 183
!define ERROR_DISK_FULL 112
!define ERROR_HANDLE_DISK_FULL 39
!define ERROR_NOT_ENOUGH_QUOTA 1816
!define GENERIC_WRITE 0x40000000
!define CREATE_ALWAYS 2
!define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
!define OPEN_EXISTING 3
!define FILE_SHARE_ALL 7
!define ERROR_SHARING_VIOLATION 32

; Exit codes of setup and the uninstaller; NSIS's own are 1 (cancelled by
; the user) and 2 (aborted: a damaged setup, say). docs/installer.md has them.
!define RUNNING 10
!define NOT_REPLACED 11
!define NOT_WRITTEN 12
!define BUSY 13
!define NOT_OURS 14
!define ELSEWHERE 15
!define NOT_REMOVED 16
!define WRONG_FOLDER 17
!define BAD_FOLDER 18
!define NOT_WRITABLE 19
!define NO_SHORTCUT 20
!define NO_ENTRY 21
!define NOT_PUT_BACK 22

Name "Orvane ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
; NSIS's stub has no relocations, so it cannot move: claim no ASLR.
PEDllCharacteristics 0 0x40
InstallDir "$LOCALAPPDATA\Programs\Orvane"
; Running setup again upgrades the program where it is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
; The installer must not carry the dates of the files it was built from:
; two builds of the same sources give the same installer.
SetDateSave off
Icon "${SOURCE}/res/generated/app.ico"
UninstallIcon "${SOURCE}/res/generated/app.ico"
BrandingText "Orvane ${VERSION}"
ShowInstDetails hide
ShowUninstDetails hide
; The common controls through the system's side-by-side assembly, never a
; comctl32.dll from the folder that setup is started in.
XPStyle on

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "Orvane"
VIAddVersionKey /LANG=1033 "CompanyName" "Pomvale"
VIAddVersionKey /LANG=1033 "FileDescription" "Orvane ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) Pomvale"

Page directory "" "" folderPageLeave
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Fails with CODE after saying TEXT (silent runs only end with the code).
!macro FAIL CODE TEXT
    MessageBox MB_OK|MB_ICONSTOP "${TEXT}" /SD IDOK
    SetErrorLevel ${CODE}
    Quit
!macroend

; What an interrupted or failed run of setup may have left: names that only
; setup gives.
!macro CLEAR_LEFTOVERS UN
    !insertmacro CLEAR_LEFTOVER orvane.exe
    !insertmacro CLEAR_LEFTOVER README.txt
    !insertmacro CLEAR_LEFTOVER README.md
    !insertmacro CLEAR_LEFTOVER LICENSE
    !insertmacro CLEAR_LEFTOVER uninstall.exe
!macroend
!macro CLEAR_LEFTOVER NAME
    Delete "$INSTDIR\${NAME}.new"
    Delete "$INSTDIR\${NAME}.old"
!macroend
; $0 is a leftover that is still there (held open), "" when none is.
!macro LEFTOVER_LEFT
    StrCpy $0 ""
    !insertmacro LEFTOVER_THERE orvane.exe
    !insertmacro LEFTOVER_THERE README.txt
    !insertmacro LEFTOVER_THERE README.md
    !insertmacro LEFTOVER_THERE LICENSE
    !insertmacro LEFTOVER_THERE uninstall.exe
!macroend
!macro LEFTOVER_THERE NAME
    ${If} ${FileExists} "$INSTDIR\${NAME}.new"
        StrCpy $0 "$INSTDIR\${NAME}.new"
    ${ElseIf} ${FileExists} "$INSTDIR\${NAME}.old"
        StrCpy $0 "$INSTDIR\${NAME}.old"
    ${EndIf}
!macroend

; Files in use cannot be replaced or removed, and a half-removed program is
; worse than none removed: while the Orvane of this folder runs, offer to
; try again or give up. Silent runs give up at once and change nothing.
; The file of a running program cannot be opened for writing, in whichever
; session it runs, so the file decides: a copy from the zip run elsewhere
; does not count. The mutex, which only this session's Orvane (or one
; started elevated, whose mutex this user may not open) shows, says which
; message fits.
!macro REFUSE_WHILE_RUNNING UN WHAT
    ${Do}
        Call ${UN}programInUse
        ${If} $0 == 0
            ${Break}
        ${EndIf}
        System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${MUTEX}") p .r0 ?e'
        Pop $1
        ${If} $0 P<> 0
            System::Call 'kernel32::CloseHandle(p r0)'
        ${EndIf}
        ${If} $0 P= 0
        ${AndIf} $1 = ${ERROR_FILE_NOT_FOUND}
            StrCpy $0 "$INSTDIR\orvane.exe is in use: Orvane may be running in another session of yours (another sign-in to Windows), or another program holds the file. End it, then click Retry to ${WHAT}."
        ${Else}
            StrCpy $0 "Orvane is running. Choose Exit from its menu (right-click its face), then click Retry to ${WHAT}."
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$0" /SD IDCANCEL IDRETRY +3
        SetErrorLevel ${RUNNING}
        Quit
    ${Loop}
!macroend

; $0 is 1 when $INSTDIR\orvane.exe is held without sharing writes, as a
; running program's file is.
!macro PROGRAM_IN_USE UN
Function ${UN}programInUse
    StrCpy $0 0
    ${If} ${FileExists} "$INSTDIR\orvane.exe"
        System::Call 'kernel32::CreateFileW(w "$INSTDIR\orvane.exe", i ${GENERIC_WRITE}, i ${FILE_SHARE_ALL}, p 0, i ${OPEN_EXISTING}, i 0, p 0) i .r1 ?e'
        Pop $2
        ${If} $1 = -1
            ${If} $2 = ${ERROR_SHARING_VIOLATION}
                StrCpy $0 1
            ${EndIf}
        ${Else}
            System::Call 'kernel32::CloseHandle(i r1)'
        ${EndIf}
    ${EndIf}
FunctionEnd
!macroend
!insertmacro PROGRAM_IN_USE ""
!insertmacro PROGRAM_IN_USE "un."

; $UserSetupMutex: USER_SETUP_MUTEX with this user's SID, "" when the SID
; cannot be read. Keeps $0 to $4.
!macro USER_SETUP_MUTEX_FUNCTION UN
Function ${UN}userSetupMutex
    ${If} $UserSetupMutex != ""
        Return
    ${EndIf}
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    System::Call 'advapi32::OpenProcessToken(p -1, i ${TOKEN_QUERY}, *p .r1) i .r0'
    ${If} $0 <> 0
        StrCpy $2 0
        System::Call 'advapi32::GetTokenInformation(p r1, i ${TOKEN_USER}, p 0, i 0, *i .r2)'
        ${If} $2 > 0
            System::Alloc $2
            Pop $3
            System::Call 'advapi32::GetTokenInformation(p r1, i ${TOKEN_USER}, p r3, i r2, *i .r2) i .r0'
            ${If} $0 <> 0
                ; TOKEN_USER begins with the pointer to the SID.
                System::Call '*$3(p .r4)'
                System::Call 'advapi32::ConvertSidToStringSidW(p r4, *p .r4) i .r0'
                ${If} $0 <> 0
                    System::Call 'kernel32::lstrcpynW(w .r0, p r4, i 200)'
                    System::Call 'kernel32::LocalFree(p r4)'
                    StrCpy $UserSetupMutex "${USER_SETUP_MUTEX}$0"
                ${EndIf}
            ${EndIf}
            System::Free $3
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd
!macroend

; Waits up to WAIT ms to own mutex NAME into HANDLE (0 when not owned). A
; process that ended without letting go leaves it abandoned, as good. A
; name that cannot be made (another user's object) leaves HANDLE 0 with
; $0 still 1: the session's mutex is then all there is, as before.
!macro TAKE_ONE_MUTEX NAME HANDLE WAIT
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${NAME}") p .s'
    Pop ${HANDLE}
    ${If} ${HANDLE} P<> 0
        System::Call 'kernel32::WaitForSingleObject(p ${HANDLE}, i ${WAIT}) i .r0'
        ${If} $0 = 0
        ${OrIf} $0 = ${WAIT_ABANDONED}
            StrCpy $0 1
        ${Else}
            System::Call 'kernel32::CloseHandle(p ${HANDLE})'
            StrCpy ${HANDLE} 0
            StrCpy $0 0
        ${EndIf}
    ${Else}
        StrCpy $0 1
    ${EndIf}
!macroend

; One setup or uninstall at a time: $0 is 1 once this process owns both the
; user's mutex and the session's, always taken in that order.
!macro TAKE_SETUP_MUTEX UN WAIT
    Call ${UN}userSetupMutex
    StrCpy $UserMutex 0
    StrCpy $0 1
    ${If} $UserSetupMutex != ""
        !insertmacro TAKE_ONE_MUTEX $UserSetupMutex $UserMutex ${WAIT}
    ${EndIf}
    ${If} $0 = 1
        !insertmacro TAKE_ONE_MUTEX "${SETUP_MUTEX}" $SetupMutex ${WAIT}
        ${If} $SetupMutex P= 0
        ${AndIf} $0 = 1
            ; The session's mutex cannot be made: no setup can own it.
            StrCpy $0 0
        ${EndIf}
        ${If} $0 = 0
        ${AndIf} $UserMutex P<> 0
            System::Call 'kernel32::ReleaseMutex(p $UserMutex)'
            System::Call 'kernel32::CloseHandle(p $UserMutex)'
            StrCpy $UserMutex 0
        ${EndIf}
    ${EndIf}
!macroend
!macro LET_GO_SETUP_MUTEX
    System::Call 'kernel32::ReleaseMutex(p $SetupMutex)'
    System::Call 'kernel32::CloseHandle(p $SetupMutex)'
    ${If} $UserMutex P<> 0
        System::Call 'kernel32::ReleaseMutex(p $UserMutex)'
        System::Call 'kernel32::CloseHandle(p $UserMutex)'
        StrCpy $UserMutex 0
    ${EndIf}
!macroend

Var SetupMutex
Var UserMutex
Var UserSetupMutex
!insertmacro USER_SETUP_MUTEX_FUNCTION ""
!insertmacro USER_SETUP_MUTEX_FUNCTION "un."
; Why the folder cannot be Orvane's, "" when it can.
Var NotOurs

; $0 is 1 when folder $R0 may be Orvane's own: it does not exist, the
; uninstall entry names it, or all it holds is what setups of Orvane, this
; one or older ones, put there (with their *.new and *.old) and the user's
; sounds (*.wav, reminder.wav among them). Subfolders are never Orvane's.
Function isOurs
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $R0
    ${AndIf} $0 != ""
        StrCpy $0 1
        Return
    ${EndIf}
    StrCpy $0 1
    FindFirst $1 $2 "$R0\*"
    ${DoWhile} $2 != ""
        ${If} $2 != "."
        ${AndIf} $2 != ".."
            Call isOurName
            ${If} $3 == 0
                StrCpy $0 0
                ${Break}
            ${EndIf}
        ${EndIf}
        FindNext $1 $2
    ${Loop}
    FindClose $1
FunctionEnd

; $3 is 1 when $2, an entry of folder $R0, is a file that a setup of
; Orvane writes or leaves, or a sound of the user's.
Function isOurName
    StrCpy $3 0
    ${If} ${FileExists} "$R0\$2\*.*"
        Return
    ${EndIf}
    StrCpy $4 $2 "" -4
    ${If} $4 == ".wav"
        StrCpy $3 1
        Return
    ${EndIf}
    StrCpy $5 $2
    ${If} $4 == ".new"
    ${OrIf} $4 == ".old"
        StrCpy $5 $2 -4
    ${EndIf}
    ${If} $5 == "orvane.exe"
    ${OrIf} $5 == "README.txt"
    ${OrIf} $5 == "README.md"
    ${OrIf} $5 == "LICENSE"
    ${OrIf} $5 == "uninstall.exe"
        StrCpy $3 1
    ${EndIf}
FunctionEnd

; $0 is 1 when README.md in $INSTDIR is the one an older setup of ours put
; there (ours began with this line), not a user's.
!macro IS_OUR_README UN
Function ${UN}isOurReadme
    StrCpy $0 0
    ClearErrors
    FileOpen $1 "$INSTDIR\README.md" r
    ${IfNot} ${Errors}
        FileRead $1 $2
        FileClose $1
        ${If} $2 == "# Orvane$\n"
        ${OrIf} $2 == "# Orvane$\r$\n"
            StrCpy $0 1
        ${EndIf}
    ${EndIf}
FunctionEnd
!macroend
!insertmacro IS_OUR_README ""
!insertmacro IS_OUR_README "un."

; The installation folder is one of Orvane's own: a folder of another
; name gets an Orvane folder inside it, and so does one named Orvane that
; holds somebody else's files (a source checkout, say), so that setup
; overwrites and the uninstaller removes nobody else's files. $R0 is the
; folder asked for on entry, the one to use on return; $NotOurs says why
; none can be used, "" when $R0 can.
Function chooseFolder
    StrCpy $NotOurs ""
    ${GetFileName} $R0 $0
    ${If} $0 == "Orvane"
        Call isOurs
        ${If} $0 == 1
            Return
        ${EndIf}
    ${EndIf}
    StrCpy $R0 "$R0\Orvane"
    Call isOurs
    ${If} $0 == 0
        StrCpy $NotOurs "$R0 holds files that are not Orvane's. Choose another folder."
    ${EndIf}
FunctionEnd

; Leaving the folder page. NSIS copies the edit box into $INSTDIR only
; after this function (a change of $INSTDIR here would be lost), so the
; folder is decided from the box, and a folder other than the one typed
; is put into the box and shown before anything is installed.
Function folderPageLeave
    FindWindow $R1 "#32770" "" $HWNDPARENT
    GetDlgItem $R1 $R1 1019
    System::Call 'user32::GetWindowTextW(p R1, w .R2, i ${NSIS_MAX_STRLEN})'
    ; Reading $INSTDIR cleans the path as NSIS cleans the box's text
    ; (trailing backslashes and spaces go).
    StrCpy $INSTDIR $R2
    StrCpy $R2 $INSTDIR
    StrCpy $R0 $R2
    Call chooseFolder
    ${If} $NotOurs != ""
        MessageBox MB_OK|MB_ICONEXCLAMATION $NotOurs
        Abort
    ${EndIf}
    ${If} $R0 != $R2
        SendMessage $R1 ${WM_SETTEXT} 0 "STR:$R0"
        MessageBox MB_OK|MB_ICONINFORMATION "$R2 is not a folder of Orvane's own, so Orvane goes into a folder of its own inside it: $R0. Click Install to install there, or choose another folder."
        Abort
    ${EndIf}
FunctionEnd

; $R0 is the folder that the command line gives by /D=, as NSIS reads it
; (the rest of the line after the first " /D="), "" when none is given.
; NSIS cuts it off $CMDLINE, so the process's own command line is read.
Function givenFolder
    StrCpy $R0 ""
    System::Call 'kernel32::GetCommandLineW() w .r1'
    StrLen $2 $1
    StrCpy $3 0
    ${DoWhile} $3 < $2
        StrCpy $4 $1 4 $3
        ${If} $4 S== " /D="
            IntOp $3 $3 + 4
            StrCpy $R0 $1 "" $3
            ${Break}
        ${EndIf}
        IntOp $3 $3 + 1
    ${Loop}
    ; As NSIS trims it.
    ${DoWhile} $R0 != ""
        StrCpy $4 $R0 1 -1
        ${If} $4 != "\"
        ${AndIf} $4 != " "
            ${Break}
        ${EndIf}
        StrCpy $R0 $R0 -1
    ${Loop}
FunctionEnd

; $0 is the Windows error that keeps setup from making its files in
; $INSTDIR at all (5: access denied, 19: write-protected), 0 when it can
; make one there, so that a write failed for want of space.
Function whyNotWritten
    StrCpy $0 0
    System::Call 'kernel32::CreateDirectoryW(w "$INSTDIR", p 0) i .r1 ?e'
    Pop $2
    ${If} $1 = 0
    ${AndIf} $2 <> ${ERROR_ALREADY_EXISTS}
        StrCpy $0 $2
    ${Else}
        ; Deleted when closed; .onInstFailed removes the folder if new.
        System::Call 'kernel32::CreateFileW(w "$INSTDIR\orvane.exe.new", i ${GENERIC_WRITE}, i 0, p 0, i ${CREATE_ALWAYS}, i ${FILE_FLAG_DELETE_ON_CLOSE}, p 0) i .r1 ?e'
        Pop $2
        ${If} $1 = -1
            StrCpy $0 $2
        ${Else}
            System::Call 'kernel32::CloseHandle(p r1)'
        ${EndIf}
    ${EndIf}
    ${If} $0 = ${ERROR_DISK_FULL}
    ${OrIf} $0 = ${ERROR_HANDLE_DISK_FULL}
    ${OrIf} $0 = ${ERROR_NOT_ENOUGH_QUOTA}
        StrCpy $0 0
    ${EndIf}
FunctionEnd

Function .onInit
    !insertmacro TAKE_SETUP_MUTEX "" 5000
    ${If} $0 == 0
        !insertmacro FAIL ${BUSY} "Another setup or uninstall of Orvane is running. Let it finish, then run setup again."
    ${EndIf}
    ; A /D= that NSIS could not use (a drive's root, quotes, a relative
    ; path, forward slashes) it replaces by the default folder: never
    ; install somewhere else than asked.
    Call givenFolder
    ${If} $R0 != ""
    ${AndIf} $R0 != $INSTDIR
        !insertmacro FAIL ${BAD_FOLDER} "Setup cannot use the folder $R0. Give the full path of a folder from its drive, with backslashes and without quotes (C:\Tools). Nothing was installed."
    ${EndIf}
    ; Shown on the folder page; silent runs install there.
    StrCpy $R0 $INSTDIR
    Call chooseFolder
    StrCpy $INSTDIR $R0
    !insertmacro REFUSE_WHILE_RUNNING "" "install Orvane"
FunctionEnd

; A write that fails for want of space aborts the section: the new files
; written so far go, and the old install, untouched until all were
; written, stays.
Function .onInstFailed
    Delete "$INSTDIR\orvane.exe.new"
    Delete "$INSTDIR\README.txt.new"
    Delete "$INSTDIR\LICENSE.new"
    Delete "$INSTDIR\uninstall.exe.new"
    ; Not the folder being removed as the current one.
    SetOutPath "$TEMP"
    RMDir "$INSTDIR"
    SetErrorLevel ${NOT_WRITTEN}
FunctionEnd

; A file that cannot be written or replaced (held open by a virus scanner,
; or by an Orvane that the mutex does not show) must not leave a mix of old
; and new files, nor pass for success: the new files are written beside the
; old ones first, then swapped in, and any failure puts the old ones back.
; $R9 is 1 once anything failed. STATE: 1 once the old file is moved aside
; (as NAME.old), plus 2 once the new file is in place.
; TRIES: how many times, 100 ms apart, to try moving the old file aside.
!macro SWAP_IN NAME STATE TRIES
    StrCpy ${STATE} 0
    ${If} $R9 == 0
    ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
        StrCpy $R8 1
        ${Do}
            ClearErrors
            Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.old"
            ${IfNot} ${Errors}
                StrCpy ${STATE} 1
                ${Break}
            ${EndIf}
            ${If} $R8 >= ${TRIES}
                StrCpy $R9 1
                ${Break}
            ${EndIf}
            Sleep 100
            IntOp $R8 $R8 + 1
        ${Loop}
    ${EndIf}
    ${If} $R9 == 0
        ClearErrors
        Rename "$INSTDIR\${NAME}.new" "$INSTDIR\${NAME}"
        ${If} ${Errors}
            StrCpy $R9 1
        ${Else}
            IntOp ${STATE} ${STATE} + 2
        ${EndIf}
    ${EndIf}
!macroend

; Undoes SWAP_IN; $R7 is 1 once a step of putting back failed (the file
; held meanwhile, say), so that the install may be broken. Only an old file
; that this run moved aside goes back: a NAME.old that was there before
; (a held leftover) is not the old file.
!macro PUT_BACK NAME STATE
    ClearErrors
    Delete "$INSTDIR\${NAME}.new"
    IntOp $0 ${STATE} & 2
    ${If} $0 <> 0
        Delete "$INSTDIR\${NAME}"
    ${EndIf}
    ${If} ${Errors}
        StrCpy $R7 1
    ${Else}
        IntOp $0 ${STATE} & 1
        ${If} $0 <> 0
            Rename "$INSTDIR\${NAME}.old" "$INSTDIR\${NAME}"
            ${If} ${Errors}
                StrCpy $R7 1
            ${EndIf}
        ${EndIf}
    ${EndIf}
!macroend

!macro ADD_SIZE NAME
    ${GetSize} "$INSTDIR" "/M=${NAME} /S=0B /G=0" $0 $1 $2
    IntOp $R0 $R0 + $0
!macroend

Section
    !insertmacro REFUSE_WHILE_RUNNING "" "install Orvane"
    ; $INSTDIR is final here, however it was given: the same rule once
    ; more, and never a folder other than the one shown.
    StrCpy $R0 $INSTDIR
    Call chooseFolder
    ${If} $NotOurs != ""
        !insertmacro FAIL ${NOT_OURS} $NotOurs
    ${EndIf}
    ${If} $R0 != $INSTDIR
        !insertmacro FAIL ${NOT_OURS} "$INSTDIR is not a folder of Orvane's own. Nothing was installed."
    ${EndIf}
    ; One install per user: another folder's stays the one the entry and
    ; the shortcut name until it is uninstalled.
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} $0 != $INSTDIR
    ${AndIf} ${FileExists} "$0\*.*"
        !insertmacro FAIL ${ELSEWHERE} "Orvane is installed in $0. Uninstall it first, or install into that folder."
    ${EndIf}
    SetOutPath "$INSTDIR"
    !insertmacro CLEAR_LEFTOVERS ""
    ; A leftover held open would fail the writing or the swap, for a
    ; reason that is not the folder's.
    !insertmacro LEFTOVER_LEFT
    ${If} $0 != ""
        !insertmacro FAIL ${NOT_REPLACED} "$0 could not be removed; another program may hold it open. Orvane was not changed. Close that program and run setup again."
    ${EndIf}
    StrCpy $R9 0
    ClearErrors
    File "/oname=orvane.exe.new" "${EXE}"
    File "/oname=README.txt.new" "${SOURCE}/docs/readme.txt"
    File "/oname=LICENSE.new" "${SOURCE}/LICENSE"
    WriteUninstaller "$INSTDIR\uninstall.exe.new"
    ${If} ${Errors}
        Call whyNotWritten
        StrCpy $R0 $0
        Call .onInstFailed
        ${If} $R0 <> 0
            !insertmacro FAIL ${NOT_WRITABLE} "Setup cannot write to $INSTDIR (Windows error $R0). Choose a folder of your own. Orvane was not changed."
        ${EndIf}
        !insertmacro FAIL ${NOT_WRITTEN} "A file could not be written to $INSTDIR; the disk may be full. Orvane was not changed."
    ${EndIf}
    ; README.md was an older setup's; a user's stays.
    StrCpy $R5 0
    Call isOurReadme
    ${If} $0 == 1
        StrCpy $R5 1
    ${EndIf}
    StrCpy $R7 0
    !insertmacro SWAP_IN orvane.exe $R1 1
    !insertmacro SWAP_IN README.txt $R2 1
    !insertmacro SWAP_IN LICENSE $R3 1
    ; An uninstaller that has just ended may hold its file a moment longer
    ; (setup run at once after the quiet uninstall).
    !insertmacro SWAP_IN uninstall.exe $R4 50
    ${If} $R9 == 0
    ${AndIf} $R5 == 1
        ClearErrors
        Rename "$INSTDIR\README.md" "$INSTDIR\README.md.old"
        ${If} ${Errors}
            StrCpy $R9 1
            StrCpy $R5 0
        ${EndIf}
    ${EndIf}
    ; A Start menu that cannot be written puts the old files back too.
    ; $R8 is 1 when a shortcut was there before and is kept aside (2: it
    ; could not be), to be put back should the entry be refused.
    ${If} $R9 == 0
        StrCpy $R8 0
        ${If} ${FileExists} "$SMPROGRAMS\Orvane.lnk"
            InitPluginsDir
            ClearErrors
            CopyFiles /SILENT "$SMPROGRAMS\Orvane.lnk" "$PLUGINSDIR\Orvane.lnk"
            StrCpy $R8 1
            ${If} ${Errors}
                StrCpy $R8 2
            ${EndIf}
        ${EndIf}
        ClearErrors
        CreateShortcut "$SMPROGRAMS\Orvane.lnk" "$INSTDIR\orvane.exe"
        ${If} ${Errors}
            StrCpy $R9 2
        ${EndIf}
    ${EndIf}
    ; So does an entry that the registry refuses (a key that may not hold
    ; it, a policy): an install without its entry cannot be uninstalled.
    ; An entry that setup made goes again, and the shortcut is put back as
    ; it was; an entry that was there may keep some of the values written.
    ${If} $R9 == 0
        ClearErrors
        EnumRegValue $0 HKCU "${UNINSTALL_KEY}" 0
        StrCpy $R6 1
        ${If} ${Errors}
            StrCpy $R6 0
        ${EndIf}
        Call writeEntry
        ${If} $0 == 0
            StrCpy $R9 3
            ; (DeleteRegKey fails for a key that is not there.)
            ClearErrors
            EnumRegValue $0 HKCU "${UNINSTALL_KEY}" 0
            ${If} $R6 == 0
            ${AndIfNot} ${Errors}
                DeleteRegKey HKCU "${UNINSTALL_KEY}"
                ${If} ${Errors}
                    StrCpy $R7 1
                ${EndIf}
            ${EndIf}
            ClearErrors
            ${If} $R8 == 0
                Delete "$SMPROGRAMS\Orvane.lnk"
            ${ElseIf} $R8 == 1
                CopyFiles /SILENT "$PLUGINSDIR\Orvane.lnk" "$SMPROGRAMS\Orvane.lnk"
            ${Else}
                SetErrors
            ${EndIf}
            ${If} ${Errors}
                StrCpy $R7 1
            ${EndIf}
        ${EndIf}
    ${EndIf}
    ${If} $R9 != 0
        !insertmacro PUT_BACK orvane.exe $R1
        !insertmacro PUT_BACK README.txt $R2
        !insertmacro PUT_BACK LICENSE $R3
        !insertmacro PUT_BACK uninstall.exe $R4
        ${If} $R5 == 1
            ClearErrors
            Rename "$INSTDIR\README.md.old" "$INSTDIR\README.md"
            ${If} ${Errors}
                StrCpy $R7 1
            ${EndIf}
        ${EndIf}
        ; Not the folder being removed as the current one; a first install's
        ; folder goes if empty.
        SetOutPath "$TEMP"
        RMDir "$INSTDIR"
        ${If} $R7 == 1
            !insertmacro FAIL ${NOT_PUT_BACK} "Setup failed, and could not put back all it had changed in $INSTDIR: Orvane may not work. Close the programs that may hold its files and run setup again."
        ${EndIf}
        ${If} $R9 == 2
            !insertmacro FAIL ${NO_SHORTCUT} "The Start-menu shortcut could not be made in $SMPROGRAMS. Orvane was not changed."
        ${EndIf}
        ${If} $R9 == 3
            !insertmacro FAIL ${NO_ENTRY} "The registry refused Orvane's entry in the list of programs (HKEY_CURRENT_USER\${UNINSTALL_KEY}). Orvane was not changed."
        ${EndIf}
        !insertmacro FAIL ${NOT_REPLACED} "A file in $INSTDIR could not be replaced; another program may hold it open. Orvane was not changed. Close that program and run setup again."
    ${EndIf}
    !insertmacro CLEAR_LEFTOVERS ""
SectionEnd

; The uninstall entry, written while the old files are still there to put
; back; $0 is 0 when the registry refused any of it.
Function writeEntry
    ; What the uninstall frees: the user's sounds beside them stay.
    StrCpy $R0 0
    !insertmacro ADD_SIZE orvane.exe
    !insertmacro ADD_SIZE README.txt
    !insertmacro ADD_SIZE LICENSE
    !insertmacro ADD_SIZE uninstall.exe
    IntOp $R0 $R0 / 1024
    ClearErrors
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Orvane"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Pomvale"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvane.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    ; _?= runs the uninstaller in place: without it, it starts a copy of
    ; itself and ends at once with 0, whatever the copy then does.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R0
    StrCpy $0 1
    ${If} ${Errors}
        StrCpy $0 0
    ${EndIf}
FunctionEnd

; The uninstaller cannot delete its own file while it runs: run in place
; (_?=), it starts another copy with /CLEANUP, which NSIS runs from the
; temporary folder. That copy removes the file once the first one has
; ended, then the entry and the folder if empty. It waits for any setup to
; end first, and leaves the file to an install made there since. Until the
; file is gone, the entry stays, so that the uninstaller can be run again.
Function un.onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/CLEANUP" $1
    ${IfNot} ${Errors}
        StrCpy $R1 0
        ${Do}
            !insertmacro TAKE_SETUP_MUTEX "un." 0
            ${If} $0 == 1
                ${If} ${FileExists} "$INSTDIR\orvane.exe"
                    ${Break}
                ${EndIf}
                Delete "$INSTDIR\uninstall.exe"
                ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
                    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
                    ${If} $0 == $INSTDIR
                        DeleteRegKey HKCU "${UNINSTALL_KEY}"
                    ${EndIf}
                    RMDir "$INSTDIR"
                    ${Break}
                ${EndIf}
                !insertmacro LET_GO_SETUP_MUTEX
            ${EndIf}
            ${If} $R1 >= 300
                ${Break}
            ${EndIf}
            Sleep 100
            IntOp $R1 $R1 + 1
        ${Loop}
        Quit
    ${EndIf}
    ; _?= with a folder that is not this uninstaller's (a wrong one, or one
    ; with another argument after it) removes nothing. Run without _?=, NSIS
    ; runs a copy from a folder ~nsu*.tmp that it makes in the temporary
    ; folder; the copy's own name depends on the NSIS build (Un.exe,
    ; Un_A.exe), so only its folder is asked.
    ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
        !insertmacro FAIL ${WRONG_FOLDER} "$INSTDIR is not a folder of Orvane. Nothing was removed."
    ${EndIf}
    ${GetParent} $EXEDIR $0
    ${GetFileName} $EXEDIR $1
    StrCpy $1 $1 4
    StrCpy $2 0
    ${If} $0 == $TEMP
    ${AndIf} $1 == "~nsu"
        StrCpy $2 1
    ${EndIf}
    ${If} $EXEDIR != $INSTDIR
    ${AndIf} $2 == 0
        !insertmacro FAIL ${WRONG_FOLDER} "$INSTDIR is not this uninstaller's folder. Nothing was removed."
    ${EndIf}
    !insertmacro REFUSE_WHILE_RUNNING "un." "remove Orvane"
    ; Never waits for a setup: one that ends meanwhile would have put a new
    ; install there, which this uninstaller was not started to remove.
    ; Held until the end, on the confirmation page too.
    !insertmacro TAKE_SETUP_MUTEX "un." 0
    ${If} $0 == 0
        !insertmacro FAIL ${BUSY} "A setup of Orvane is running. Let it finish, then uninstall again."
    ${EndIf}
FunctionEnd

; Only what setup put there goes: the folder itself only when empty, so a
; user's reminder.wav stays, and so do the settings under
; Software\Pomvale\Orvane. A program that cannot be removed ends it with
; nothing changed; the entry and the shortcut stay while any file remains,
; and only if they are this folder's.
Section "Uninstall"
    !insertmacro REFUSE_WHILE_RUNNING "un." "remove Orvane"
    !insertmacro CLEAR_LEFTOVERS "un."
    ; A leftover is a file that setup wrote (orvane.exe.new is a whole copy
    ; of the program): one held open keeps the install and its entry.
    !insertmacro LEFTOVER_LEFT
    ${If} $0 != ""
        !insertmacro FAIL ${NOT_REMOVED} "$0 could not be removed; another program may hold it open. Nothing was removed. Close that program and uninstall again."
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\orvane.exe"
        ClearErrors
        Rename "$INSTDIR\orvane.exe" "$INSTDIR\orvane.exe.old"
        ${If} ${Errors}
            !insertmacro FAIL ${NOT_REMOVED} "$INSTDIR\orvane.exe could not be removed; another program may hold it open. Nothing was removed. Close that program and uninstall again."
        ${EndIf}
    ${EndIf}
    Call un.isOurReadme
    ${If} $0 == 1
        Delete "$INSTDIR\README.md"
    ${EndIf}
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE"
    !insertmacro CLEAR_LEFTOVERS "un."
    ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    !insertmacro LEFTOVER_LEFT
    ${If} $0 != ""
    ${OrIf} ${FileExists} "$INSTDIR\README.txt"
    ${OrIf} ${FileExists} "$INSTDIR\LICENSE"
        !insertmacro FAIL ${NOT_REMOVED} "Some files in $INSTDIR could not be removed; another program may hold them open. Close it and uninstall again."
    ${EndIf}
    ${If} $R0 == $INSTDIR
    ${OrIf} $R0 == ""
        Delete "$SMPROGRAMS\Orvane.lnk"
    ${EndIf}
    Delete "$INSTDIR\uninstall.exe"
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
        !insertmacro LET_GO_SETUP_MUTEX
        Exec '"$INSTDIR\uninstall.exe" /S /CLEANUP'
    ${Else}
        ${If} $R0 == $INSTDIR
            DeleteRegKey HKCU "${UNINSTALL_KEY}"
        ${EndIf}
        RMDir "$INSTDIR"
    ${EndIf}
SectionEnd
