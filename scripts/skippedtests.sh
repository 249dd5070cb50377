# shellcheck shell=bash
# Sourced by run-tests.sh: the tests a ctest run skipped, and why.

# skippedtests DIR: a line "NAME<tab>REASON" for each test that ctest's run
# in the build folder DIR skipped (its ctest.log lists them), the reason from
# the test's own output in ctest's full log: GoogleTest's line after
# "Skipped", or a script's "SKIP: ..." line.
skippedtests() {
    local dir=$1
    [ -f "$dir/ctest.log" ] || return 0
    sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (Skipped)$/\1/p' "$dir/ctest.log" |
        awk -F '\t' -v logfile="$dir/Testing/Temporary/LastTest.log" '
            { skipped[$0] = 1; order[++n] = $0 }
            END {
                while ((getline line < logfile) > 0) {
                    if (line ~ /^[0-9]+\/[0-9]+ Test: /) {
                        name = line; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); after = 0; continue
                    }
                    if (!(name in skipped) || (name in reason))
                        continue
                    if (after) { reason[name] = line; continue }
                    if (line ~ /: Skipped$/) { after = 1; continue }
                    if (line ~ /^SKIP: /) { sub(/^SKIP: /, "", line); reason[name] = line }
                }
                for (i = 1; i <= n; i++) {
                    r = (order[i] in reason) ? reason[order[i]] : "it gave no reason"
                    sub(/^skip: /, "", r)
                    if (r == "") r = "it gave no reason"
                    print order[i] "\t" r
                }
            }'
}

# skipsummary FILE: the skipped tests of FILE (lines of skippedtests, each
# after its variant and a tab) in one phrase: "none skipped", or how many
# and, for each reason, how many tests gave it.
skipsummary() {
    local file=$1 count
    count=$(grep -c . "$file" || true)
    if [ "$count" -eq 0 ]; then
        echo "none skipped"
        return
    fi
    printf '%s skipped: ' "$count"
    cut -f 3 "$file" | sort | uniq -c | sort -rn |
        awk '{ n = $1; sub(/^ *[0-9]+ /, ""); printf "%s%d (%s)", (NR > 1 ? "; " : ""), n, $0 } END { print "" }'
}
