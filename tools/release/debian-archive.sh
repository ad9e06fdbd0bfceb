# The Debian archive this machine's apt uses, for the tools that fetch from
# it themselves (Allegro's source, the Debian roots they make). Sourced, not run:
#
#   . tools/release/debian-archive.sh
#   debian_archive_uri       # e.g. http://deb.debian.org/debian
#   debian_archive_keyring   # the keyring apt checks it with
#
# Both read deb822 sources first, then the one-line sources.list form, and
# skip the security archive.

debian_archive_uri() {
  local uri
  uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' \
        /etc/apt/sources.list.d/*.sources 2> /dev/null || true)
  if [ -z "$uri" ]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
          /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2> /dev/null | head -n1)
  fi
  [ -n "$uri" ] || { echo "no Debian archive found in the apt configuration" >&2; return 1; }
  echo "$uri"
}

debian_archive_keyring() {
  local key
  key=$(awk '/^Signed-By:/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2> /dev/null || true)
  echo "${key:-/usr/share/keyrings/debian-archive-keyring.gpg}"
}
