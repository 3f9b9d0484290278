; Per-user installer of Orvane: no administrator rights, everything under the
; user's own profile and registry hive. Built by scripts/release.py, which
; defines VERSION, SOURCE (the source tree), EXE and OUTFILE.
Unicode true
!include LogicLib.nsh
!include FileFunc.nsh

!ifndef VERSION | SOURCE | EXE | OUTFILE
    !error "define VERSION, SOURCE, EXE and OUTFILE (scripts/release.py does)"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane"
; The single-instance mutex that a running Orvane holds.
!define MUTEX "orvane app"
!define SYNCHRONIZE 0x00100000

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

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "Orvane"
VIAddVersionKey /LANG=1033 "CompanyName" "Pomvale"
VIAddVersionKey /LANG=1033 "FileDescription" "Orvane ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) Pomvale"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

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

Function .onInit
    !insertmacro REFUSE_WHILE_RUNNING "install Orvane"
FunctionEnd

Section
    !insertmacro REFUSE_WHILE_RUNNING "install Orvane"
    SetOutPath "$INSTDIR"
    File "/oname=orvane.exe" "${EXE}"
    File "/oname=README.md" "${SOURCE}/README.md"
    File "/oname=LICENSE" "${SOURCE}/LICENSE"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Orvane.lnk" "$INSTDIR\orvane.exe"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Orvane"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Pomvale"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvane.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
    !insertmacro REFUSE_WHILE_RUNNING "remove Orvane"
FunctionEnd

; Only what setup put there goes: the folder itself only when empty. The
; settings under Software\Pomvale\Orvane are the user's and stay.
Section "Uninstall"
    !insertmacro REFUSE_WHILE_RUNNING "remove Orvane"
    Delete "$INSTDIR\orvane.exe"
    Delete "$INSTDIR\README.md"
    Delete "$INSTDIR\LICENSE"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Orvane.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
