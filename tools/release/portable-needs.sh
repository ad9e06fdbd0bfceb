# What the portable build's programs may ask of the system they run on,
# sourced by the build (tools/release/build-linux.sh) and its check
# (tests/portable_test.sh).
# The newest glibc symbol version: Debian 11's, the oldest system played on.
portable_glibc_floor=2.31
# The libraries the dynamic linker may be asked for: glibc's own and the X
# client libraries every X11 or Xwayland desktop has.
portable_needed='^(libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|ld-linux-x86-64\.so\.2|ld-linux-aarch64\.so\.1|libX11\.so\.6|libXext\.so\.6|libxcb\.so\.1)$'
