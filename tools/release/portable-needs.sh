# What the portable build's programs may ask of the system they run on, and
# how a program's asks are read: sourced by the build
# (tools/release/build-linux.sh) and its check (tests/portable_test.sh).
# The newest glibc symbol version: Debian 11's, the oldest system played on.
portable_glibc_floor=2.31
# The libraries the dynamic linker may be asked for: glibc's own and the X
# client libraries every X11 or Xwayland desktop has.
portable_needed='^(libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|ld-linux-x86-64\.so\.2|ld-linux-aarch64\.so\.1|libX11\.so\.6|libXext\.so\.6|libxcb\.so\.1)$'

# The libraries FILE asks the dynamic linker for, one a line.
needed_libraries() {
  readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
}
# Those of FILE's libraries outside portable_needed.
libraries_beyond_needs() {
  needed_libraries "$1" | grep -Ev "$portable_needed" || true
}
# The newest glibc symbol version FILE asks for, read with OBJDUMP.
newest_glibc() {
  "$1" -T "$2" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n1
}
# Whether glibc VERSION is no newer than portable_glibc_floor.
within_glibc_floor() {
  [ "$(printf '%s\n%s\n' "$1" "$portable_glibc_floor" | sort -V | tail -n1)" = "$portable_glibc_floor" ]
}
# FILE's load segments (readelf -lW lines) not aligned for 64 KiB pages.
unaligned_for_64k() {
  readelf -lW "$1" | awk '$1 == "LOAD" && $NF != "0x10000"'
}
