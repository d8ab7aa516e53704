# ctest's output as ./test shows it on a terminal: one progress line that rewrites itself,
# a line for each test that did not pass (its name and what became of it), then ctest's
# summary and time. ctest pads each line to its longest test name; none of that is shown.
/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
  split($1, count, "/")
  if (index($0, "***") > 0) {
    result = substr($0, index($0, "***") + 3)
    gsub(/  +/, " ", result)
    printf "\r\033[KFAILED  %s  (%s)\n", $4, result
    ++failed
  }
  printf "\r\033[K%d/%d tests run, %d failed", count[1], count[2], failed
  fflush()
  next
}
/tests passed, .* tests failed out of/ { summary = $0 }
/^Total Test time/ { took = $0 }
/^No tests were found/ { summary = $0 }
END {
  printf "\r\033[K"
  if (summary != "") print summary
  if (took != "") print took
}
