# Sourced: the settings every Wine run of the tests uses, and wine_prefix_up,
# which brings up the prefix in $HOME and its server once, so that Wine's
# first-run services do not start under a test.
export WINEPREFIX="$HOME/.wine-korvel"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export WINEARCH=win64

wine_prefix_up() {
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wine cmd /c exit 0
}
