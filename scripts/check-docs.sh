#!/usr/bin/env bash
# Checks that the two user's guides name the same texts of the tool: every
# Korean text that docs/commands.md quotes ("…": messages, captions, the
# lines of the output box, buttons) is in the Korean guide
# docs/guide.ko.html, where the tool's own texts are marked <samp>…</samp>,
# and the other way round. Blanks and line breaks count as one blank, and a
# placeholder such as <folder> or <폴더> matches any other placeholder.
# Prints what one of them lacks and exits non-zero when they differ.
#
#   bash scripts/check-docs.sh
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

COMMANDS=$SLV_ROOT/docs/commands.md
GUIDE=$SLV_ROOT/docs/guide.ko.html
export LC_ALL=C.UTF-8

# One text a line, as compared: blanks squeezed, placeholders made "<>"
# (with the path separator that may follow one).
normalise() {
    sed -E 's/[[:space:]]+/ /g; s/^ //; s/ $//; s/<[^<>]+>[/\\]?/<>/g' |
        grep -P '[\x{AC00}-\x{D7A3}]' | sort -u
}

# The "…" of the Markdown file, line breaks inside them kept as blanks.
quoted_in_commands() {
    awk '{ text = text $0 "\n" }
         END { n = split(text, part, "\""); for (i = 2; i <= n; i += 2) { gsub(/\n/, " ", part[i]); print part[i] } }' \
        "$COMMANDS"
}

# The <samp>…</samp> of the guide, without tags inside, entities decoded.
samples_in_guide() {
    awk '{ text = text $0 " " }
         END {
             while (match(text, /<samp>/)) {
                 text = substr(text, RSTART + RLENGTH)
                 end = index(text, "</samp>")
                 sample = substr(text, 1, end - 1)
                 text = substr(text, end + 7)
                 gsub(/<[^>]*>/, "", sample)
                 print sample
             }
         }' "$GUIDE" | sed 's/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&nbsp;/ /g; s/&amp;/\&/g'
}

for f in "$COMMANDS" "$GUIDE"; do
    [ -f "$f" ] || slv_die "missing: $f"
done
commands=$(quoted_in_commands | normalise)
guide=$(samples_in_guide | normalise)
only_commands=$(comm -23 <(printf '%s\n' "$commands") <(printf '%s\n' "$guide"))
only_guide=$(comm -13 <(printf '%s\n' "$commands") <(printf '%s\n' "$guide"))
rc=0
if [ -n "$only_commands" ]; then
    printf 'quoted in docs/commands.md, but no <samp> of docs/guide.ko.html:\n%s\n' "$only_commands" >&2
    rc=1
fi
if [ -n "$only_guide" ]; then
    printf 'a <samp> of docs/guide.ko.html, but not quoted in docs/commands.md:\n%s\n' "$only_guide" >&2
    rc=1
fi
if [ $rc -eq 0 ]; then
    echo "the guides agree: docs/commands.md and docs/guide.ko.html name the same $(printf '%s\n' "$commands" | grep -c .) texts of the tool" >&2
fi
exit $rc
