; The smallest NSIS 3 program doing setup.exe's main job, for the size
; comparison: carry the package, write it out, run the same msiexec.exe
; command, end with its exit code. The package is stored, not compressed, so
; the difference in size is the two stubs.
;   makensis -DPACKAGE=path/setup.msi -DOUT=path/bootstrapper.exe bootstrapper.nsi
Unicode true
SetCompress off
RequestExecutionLevel admin
SilentInstall silent
Name "RAVILINK"
OutFile "${OUT}"

Section
  InitPluginsDir
  File "/oname=$PLUGINSDIR\setup.msi" "${PACKAGE}"
  ExecWait '"$SYSDIR\msiexec.exe" /i "$PLUGINSDIR\setup.msi" /qn DISABLEADVTSHORTCUTS=1 /l* setupAllLog.log REINSTALL=ALL REINSTALLMODE=vemus' $0
  SetErrorLevel $0
SectionEnd
