#!/bin/bash
# Rebuilds the datafile fixtures in this folder with Allegro's dat tool, from
# tiny images and sounds written here byte by byte. The outputs are committed
# so the tests need neither this script nor dat.
#   assets.dat     plain: bitmaps of every depth, two samples, a data block
#   assets_c2.dat  the same, wholly packed (-c2)
#   assets_c1.dat  the same, objects packed one by one (-c1): must be refused
#   game_graphics.dat      shaped like the game's: 12 16-bit bitmaps first
#   game_sounds_c2.dat     shaped like the game's, packed: object 1 a sample
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 3x2 24-bit BMP, rows padded to 4 bytes.
bmp() {
    printf 'BM\x4e\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00'
    printf '\x28\x00\x00\x00\x03\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00'
    printf '\x00\x00\x00\x00\x18\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00'
    printf '\x00\x00\x00\x00\x00\x00\x00\x00'
    printf '\x00\x00\x80\x28\x00\x80\x50\x00\x80\x00\x00\x00'
    printf '\x00\x3c\x80\x28\x3c\x80\x50\x3c\x80\x00\x00\x00'
}
# 2x1 32-bit TGA with alpha, which dat grabs as a -32 (RGBA) bitmap.
tga() {
    printf '\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x01\x00\x20\x08'
    printf '\x0a\x14\x1e\x80\x28\x32\x3c\xff'
}
# PCM WAV: $1 channels, $2 bits, then the data bytes as a printf string.
wav() {
    local channels=$1 bits=$2 data=$3
    local n; n=$(printf "$data" | wc -c)
    local align=$((channels * bits / 8))
    le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x00\\x00"; }
    printf 'RIFF'; le32 $((36 + n)); printf 'WAVEfmt '; le32 16
    printf "\\x01\\x00\\x$(printf %02x "$channels")\\x00"; le32 8000; le32 $((8000 * align))
    printf "\\x$(printf %02x $align)\\x00\\x$(printf %02x "$bits")\\x00"
    printf 'data'; le32 "$n"; printf "$data"
}

for depth in 8 15 16 24 32; do bmp > "pic$depth.bmp"; done
tga > alpha.tga
wav 1 8 '\x00\x40\x80\xc0\xff' > mono8.wav
wav 2 16 '\x00\x00\x00\x00\xff\x7f\x00\x80\x10\x00\xf0\xff' > stereo16.wav
printf 'level 1\n' > notes.txt
touch -d '2024-01-02 03:04' ./*

rm -f assets.dat
for depth in 8 15 16 24 32; do dat -f assets.dat -bpp "$depth" -a "pic$depth.bmp" -t BMP > /dev/null; done
dat -f assets.dat -bpp 32 -a alpha.tga -t BMP > /dev/null
dat -f assets.dat -a mono8.wav stereo16.wav > /dev/null
dat -f assets.dat -a notes.txt -t DATA > /dev/null
for mode in 1 2; do
    cp assets.dat "assets_c$mode.dat"
    dat "assets_c$mode.dat" "-c$mode" > /dev/null
done

rm -f game_graphics.dat game_sounds_c2.dat
for i in 00 01 02 03 04 05 06 07 08 09 10 11; do cp pic16.bmp "tile$i.bmp"; done
touch -d '2024-01-02 03:04' ./tile*.bmp
dat -f -s1 game_graphics.dat -bpp 16 -a tile*.bmp -t BMP > /dev/null
cp mono8.wav a_click.wav
cp stereo16.wav b_boom.wav
dat -f -s1 -c2 game_sounds_c2.dat -a a_click.wav b_boom.wav > /dev/null

cp assets.dat assets_c1.dat assets_c2.dat game_graphics.dat game_sounds_c2.dat "$here/"
dat -v -l "$here/assets.dat"
