# Sourced by the fetch scripts that take a source package of the next Debian
# release ("trixie"): a private apt configuration under a work folder with one
# deb-src line for trixie. No binary package of another release is ever seen,
# the system's sources and package lists stay as they are, and apt checks the
# downloaded files against the release's signed index.
#
#   trixie_sources <work folder> <script name>
# Fills APT_OPTS (to pass to apt-get and apt-cache) and reads the source index.

trixie_sources() {
  local work=$1 name=$2
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts" "$work/apt/prefs"
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian trixie main" > "$work/apt/sources.list"
  APT_OPTS=(
    -o "Dir::Etc::SourceList=$work/apt/sources.list"
    -o "Dir::Etc::SourceParts=$work/apt/parts"
    -o "Dir::Etc::PreferencesParts=$work/apt/prefs"
    -o "Dir::State::Lists=$work/apt/lists"
    -o "Dir::Cache=$work/apt/cache"
  )
  # The private folders are ours: as root, apt need not hand them to its
  # unprivileged download user.
  [ "$(id -u)" -ne 0 ] || APT_OPTS+=(-o "APT::Sandbox::User=root")
  echo "$name: reading trixie's source index" >&2
  apt-get "${APT_OPTS[@]}" -qq update >&2
}
