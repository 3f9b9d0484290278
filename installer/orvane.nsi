; Per-user installer of Orvane: no administrator rights, everything under the
; user's own profile and registry hive. Built by scripts/release.py, which
; defines VERSION, SOURCE (the source tree), EXE and OUTFILE.
Unicode true
!include LogicLib.nsh
!include FileFunc.nsh

!ifndef VERSION | SOURCE | EXE | OUTFILE
    !error "define VERSION, SOURCE, EXE and OUTFILE (scripts/release.py does)"
!endif

!ifdef SIGN_HOOK
    !uninstfinalize '${SIGN_HOOK} uninstall.exe "%1"' = 0
    !finalize '${SIGN_HOOK} setup "%1"' = 0
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane"
; The single-instance mutex that a running Orvane holds.
!define MUTEX "orvane app"
!define SYNCHRONIZE 0x00100000
; Exit code when a file of the install could not be written or replaced
; (2: refused while Orvane runs).
!define NOT_WRITTEN 3

Name "Orvane ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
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

Page directory "" "" ownFolder
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; What an interrupted or failed run of setup may have left.
!macro CLEAR_LEFTOVERS
    Delete "$INSTDIR\orvane.exe.new"
    Delete "$INSTDIR\README.txt.new"
    Delete "$INSTDIR\LICENSE.new"
    Delete "$INSTDIR\uninstall.exe.new"
    Delete "$INSTDIR\orvane.exe.old"
    Delete "$INSTDIR\README.txt.old"
    Delete "$INSTDIR\LICENSE.old"
    Delete "$INSTDIR\uninstall.exe.old"
!macroend

; Files in use cannot be replaced or removed, and a half-removed program is
; worse than none removed: while Orvane runs, offer to try again or give up.
; Silent runs give up at once with exit code 2 and change nothing.
!macro REFUSE_WHILE_RUNNING WHAT
    ${Do}
        System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${MUTEX}") p .r0'
        ${If} $0 P= 0
            ${Break}
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r0)'
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "Orvane is running. Choose Exit from its menu (right-click its face), then click Retry to ${WHAT}." \
            /SD IDCANCEL IDRETRY +3
        SetErrorLevel 2
        Quit
    ${Loop}
!macroend

; The installation folder is one of Orvane's own, named Orvane: a folder of
; another name that the user gives gets one inside it, so that setup
; overwrites and the uninstaller removes nobody else's files.
Function ownFolder
    ${GetFileName} "$INSTDIR" $0
    ${If} $0 != "Orvane"
        StrCpy $INSTDIR "$INSTDIR\Orvane"
    ${EndIf}
FunctionEnd

Function .onInit
    !insertmacro REFUSE_WHILE_RUNNING "install Orvane"
    Call ownFolder
FunctionEnd

; A file that cannot be written or replaced (held open by a virus scanner,
; or by an Orvane that the mutex does not show) must not leave a mix of old
; and new files, nor pass for success: the new files are written beside the
; old ones first, then swapped in, and any failure puts the old ones back.
; $R9 is 1 once anything failed; SWAPPED is 1 once the new file is in place.
!macro SWAP_IN NAME SWAPPED
    StrCpy ${SWAPPED} 0
    ${If} $R9 == 0
    ${AndIf} ${FileExists} "$INSTDIR\${NAME}"
        ClearErrors
        Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.old"
        ${If} ${Errors}
            StrCpy $R9 1
        ${EndIf}
    ${EndIf}
    ${If} $R9 == 0
        ClearErrors
        Rename "$INSTDIR\${NAME}.new" "$INSTDIR\${NAME}"
        ${If} ${Errors}
            StrCpy $R9 1
        ${Else}
            StrCpy ${SWAPPED} 1
        ${EndIf}
    ${EndIf}
!macroend

!macro PUT_BACK NAME SWAPPED
    Delete "$INSTDIR\${NAME}.new"
    ${If} ${SWAPPED} == 1
        Delete "$INSTDIR\${NAME}"
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\${NAME}.old"
        Rename "$INSTDIR\${NAME}.old" "$INSTDIR\${NAME}"
    ${EndIf}
!macroend

Section
    !insertmacro REFUSE_WHILE_RUNNING "install Orvane"
    SetOutPath "$INSTDIR"
    !insertmacro CLEAR_LEFTOVERS
    StrCpy $R9 0
    ClearErrors
    File "/oname=orvane.exe.new" "${EXE}"
    File "/oname=README.txt.new" "${SOURCE}/docs/readme.txt"
    File "/oname=LICENSE.new" "${SOURCE}/LICENSE"
    WriteUninstaller "$INSTDIR\uninstall.exe.new"
    ${If} ${Errors}
        StrCpy $R9 1
    ${EndIf}
    !insertmacro SWAP_IN orvane.exe $R1
    !insertmacro SWAP_IN README.txt $R2
    !insertmacro SWAP_IN LICENSE $R3
    !insertmacro SWAP_IN uninstall.exe $R4
    ${If} $R9 == 1
        !insertmacro PUT_BACK orvane.exe $R1
        !insertmacro PUT_BACK README.txt $R2
        !insertmacro PUT_BACK LICENSE $R3
        !insertmacro PUT_BACK uninstall.exe $R4
        MessageBox MB_OK|MB_ICONSTOP \
            "A file in $INSTDIR could not be written; another program may hold it open. Orvane was not changed. Close that program and run setup again." \
            /SD IDOK
        SetErrorLevel ${NOT_WRITTEN}
        Quit
    ${EndIf}
    !insertmacro CLEAR_LEFTOVERS
    ; Older versions installed the guide as README.md.
    Delete "$INSTDIR\README.md"
    CreateShortcut "$SMPROGRAMS\Orvane.lnk" "$INSTDIR\orvane.exe"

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
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The uninstaller cannot delete its own file while it runs: run in place
; (_?=), it starts another copy with /CLEANUP, which NSIS runs from the
; temporary folder, waits there for the first one to end, and then removes
; that file and the folder if empty.
Function un.onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/CLEANUP" $1
    ${IfNot} ${Errors}
        StrCpy $1 0
        ${Do}
            Delete "$INSTDIR\uninstall.exe"
            ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
            ${OrIf} $1 >= 300
                ${Break}
            ${EndIf}
            Sleep 100
            IntOp $1 $1 + 1
        ${Loop}
        RMDir "$INSTDIR"
        Quit
    ${EndIf}
    !insertmacro REFUSE_WHILE_RUNNING "remove Orvane"
FunctionEnd

; Only what setup put there goes: the folder itself only when empty, so a
; user's reminder.wav stays, and so do the settings under
; Software\Pomvale\Orvane. A removal that is not whole ends with 1.
Section "Uninstall"
    !insertmacro REFUSE_WHILE_RUNNING "remove Orvane"
    Delete "$INSTDIR\orvane.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\README.md"
    Delete "$INSTDIR\LICENSE"
    ${If} ${FileExists} "$INSTDIR\orvane.exe"
        SetErrorLevel 1
    ${EndIf}
    Delete "$INSTDIR\uninstall.exe"
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
        Exec '"$INSTDIR\uninstall.exe" /S /CLEANUP'
    ${EndIf}
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Orvane.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
