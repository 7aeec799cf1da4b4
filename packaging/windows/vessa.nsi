; The client's Windows installer (makensis; cmake/Windows.cmake passes VERSION,
; STAGE, the folder with vessa.exe and licencas/, ICON, the client's icon, and
; OUTFILE).
;
; It takes the switches of the installers the store ships, as the self-update
; passes them: /SILENT or /VERYSILENT (no windows), /SUPPRESSMSGBOXES, /NORESTART
; (it never restarts Windows anyway), /CLOSEAPPLICATIONS, and /DIR="folder".
; The client is per machine, as it runs elevated and writes the machine's folders:
; Program Files\Zelvor Labs\Vessa, the uninstall key in HKLM's 64-bit view, a
; Start menu entry for all users.
;
; The self-update names the quitting client's process id in VESSA_ESPERAR_PROCESSO:
; the installer waits for that process to end (up to a minute), replaces the
; program and then starts the new version. /DIR= over an installation elsewhere
; moves it: the old folder's files go once the new ones are in place.
;
; unins000.exe (LAUNCHER, packaging/windows/UninstallLauncher.cpp) runs the
; uninstaller this script writes, vessa-desinstalador.exe, and waits for it. The
; uninstaller asks a running Vessa to quit and waits for it (a minute at most); a
; vessa.exe still held then goes when Windows next starts, and it says so. Its
; "Remover também minhas configurações e dados" (off unless chosen, or /REMOVERDADOS
; in a silent run) also removes the settings (the session with them), the data and
; the caches.

Unicode true
Target amd64-unicode   ; vessa.exe is 64-bit, and so is the Wine that tests it
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Zelvor Labs Vessa"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SILENT_UNINSTALL "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Zelvor Labs\Vessa"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "Zelvor Labs"
; The same script builds the same setup: the files carry no build-time dates (an
; installed file gets the time of its installation).
SetDateSave off

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1046 "CompanyName" "Zelvor Labs"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do ${PRODUCT}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "Zelvor Labs"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\vessa.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Iniciar o Vessa"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

; The program's files in a folder, and the folder with its parent when empty. A
; vessa.exe that is still held goes when Windows next starts.
!macro RemoveProgramFiles folder
    Delete /REBOOTOK "${folder}\vessa.exe"
    Delete /REBOOTOK "${folder}\vessa.exe.antigo"
    RMDir /r "${folder}\licencas"
    Delete "${folder}\vessa-desinstalador.exe"
    Delete "${folder}\unins000.exe"
    RMDir "${folder}"
    RMDir "${folder}\.."
!macroend

Var waitFor     ; the process id of the client that asked for this update, or empty
Var oldDir      ; where an earlier installation is, or empty

; Sets the mode from the switches on the command line (both programs take them).
!macro TakeSwitches
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/SILENT" $R1
    ${IfNot} ${Errors}
        SetSilent silent
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/VERYSILENT" $R1
    ${IfNot} ${Errors}
        SetSilent silent
    ${EndIf}
!macroend

Function .onInit
    SetRegView 64
    SetShellVarContext all
    !insertmacro TakeSwitches
    ClearErrors
    ${GetOptions} $R0 "/DIR=" $R1
    ${IfNot} ${Errors}
    ${AndIf} $R1 != ""
        StrCpy $INSTDIR $R1
    ${EndIf}
    ReadEnvStr $waitFor VESSA_ESPERAR_PROCESSO
    ReadRegStr $oldDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
FunctionEnd

Section "Vessa"
    ; The client that started this update is quitting; its program file is
    ; replaced only once it has gone, so the new one never meets the old one.
    ${If} $waitFor != ""
        System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $waitFor) p .R2'
        ${If} $R2 != 0
            System::Call 'kernel32::WaitForSingleObject(p R2, i 60000) i .R3'
            System::Call 'kernel32::CloseHandle(p R2)'
        ${EndIf}
    ${EndIf}

    SetOutPath "$INSTDIR"

    ; A program that is still running may be renamed but not overwritten: the old
    ; file moves aside and goes at once, or when Windows next starts.
    ${If} ${FileExists} "$INSTDIR\vessa.exe"
        Delete "$INSTDIR\vessa.exe.antigo"
        ClearErrors
        Rename "$INSTDIR\vessa.exe" "$INSTDIR\vessa.exe.antigo"
        ${If} ${Errors}
            MessageBox MB_ICONSTOP "Não foi possível substituir $INSTDIR\vessa.exe." /SD IDOK
            SetErrorLevel 4
            Quit
        ${EndIf}
        Delete /REBOOTOK "$INSTDIR\vessa.exe.antigo"
    ${EndIf}

    ClearErrors
    File "${STAGE}\vessa.exe"
    SetOutPath "$INSTDIR\licencas"
    File "${STAGE}\licencas\*.*"
    SetOutPath "$INSTDIR"
    File "/oname=unins000.exe" "${LAUNCHER}"
    WriteUninstaller "$INSTDIR\vessa-desinstalador.exe"
    ${If} ${Errors}
        MessageBox MB_ICONSTOP "Não foi possível gravar os arquivos em $INSTDIR." /SD IDOK
        SetErrorLevel 4
        Quit
    ${EndIf}

    ; Installed elsewhere before: that copy goes, so that no orphan is left.
    ${If} $oldDir != ""
    ${AndIf} $oldDir != $INSTDIR
    ${AndIf} ${FileExists} "$oldDir\vessa.exe"
        !insertmacro RemoveProgramFiles "$oldDir"
    ${EndIf}

    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\vessa.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Zelvor Labs"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vessa.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\unins000.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\unins000.exe" ${SILENT_UNINSTALL}'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $R4 $R5 $R6
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $R4

    ; The new version takes over from the one that asked for it.
    ${If} $waitFor != ""
        Exec '"$INSTDIR\vessa.exe"'
    ${EndIf}
SectionEnd


; Asks each running Vessa (its JUCE window, by its title) to quit, as its close
; button does, and waits for its process to end, a minute at most.
Function un.CloseRunningVessa
    StrCpy $R5 0
    ${Do}
        System::Call 'user32::FindWindowW(p 0, w "${PRODUCT}") p .R0'
        ${If} $R0 == 0
            ${Break}
        ${EndIf}
        System::Call 'user32::GetClassNameW(p R0, w .R1, i 64) i'
        StrCpy $R1 $R1 5
        ${If} $R1 != "JUCE_"
            ${Break}
        ${EndIf}
        System::Call 'user32::GetWindowThreadProcessId(p R0, *i .R2) i'
        System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i R2) p .R3'
        DetailPrint "Fechando o Vessa em execução..."
        System::Call 'user32::PostMessageW(p R0, i 0x0010, p 0, p 0) i'
        ${If} $R3 != 0
            System::Call 'kernel32::WaitForSingleObject(p R3, i 60000) i .R4'
            System::Call 'kernel32::CloseHandle(p R3)'
        ${EndIf}
        IntOp $R5 $R5 + 1
    ${LoopUntil} $R5 >= 4
FunctionEnd

Section "-un.Vessa"
    Call un.CloseRunningVessa
    !insertmacro RemoveProgramFiles "$INSTDIR"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"

    ${If} ${RebootFlag}
        DetailPrint "$INSTDIR\vessa.exe ainda está em uso e será removido quando o Windows reiniciar."
        MessageBox MB_ICONINFORMATION "O Vessa ainda está em uso: $INSTDIR\vessa.exe será removido quando o Windows reiniciar." /SD IDOK
    ${EndIf}
SectionEnd

; The settings (and the session with them) are the user's; the data and the caches
; are the machine's.
Section /o "un.Remover também minhas configurações e dados" userData
    SetShellVarContext current
    RMDir /r "$APPDATA\${PRODUCT}"
    RMDir /r "$LOCALAPPDATA\${PRODUCT}"
    SetShellVarContext all
    RMDir /r "$APPDATA\${PRODUCT}"
SectionEnd

; After the sections, whose numbers it uses.
Function un.onInit
    SetRegView 64
    SetShellVarContext all
    !insertmacro TakeSwitches
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/REMOVERDADOS" $R1
    ${IfNot} ${Errors}
        SectionSetFlags ${userData} ${SF_SELECTED}
    ${EndIf}
FunctionEnd
