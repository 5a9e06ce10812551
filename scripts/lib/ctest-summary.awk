# Reads ctest's output: writes all of it to the file `logfile`, prints a line for each test that
# does not pass as it ends, and at the end a summary per suite (the test program, the first part of
# a test's name) and one for the run. With tty=1 a progress counter is kept on one line.
function flush_progress() {
  if (tty && shown) { printf "\r%-60s\r", ""; shown = 0 }
}
{
  print > logfile
  fflush(logfile)
}
/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
  line = $0
  sub(/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /, "", line)
  n = split($1, counts, "/")
  done = counts[1]; total = counts[2]
  # "NAME ....   Passed    0.01 sec" or "NAME ....***Failed    0.01 sec"; a name may hold dots and
  # blanks, the outcome holds neither dots nor digits, so it follows the last run of dots.
  if (!match(line, /[0-9.]+ sec$/)) next
  seconds = substr(line, RSTART, RLENGTH - 4)
  rest = substr(line, 1, RSTART - 1)
  pos = 0
  tail = rest
  while (match(tail, /\.\.+/)) { pos += RSTART + RLENGTH - 1; tail = substr(tail, RSTART + RLENGTH) }
  name = substr(rest, 1, pos)
  sub(/ *\.+$/, "", name)
  sub(/ +# GetParam\(\) = .*$/, "", name)
  outcome = substr(rest, pos + 1)
  sub(/^ *(\*\*\*)?/, "", outcome)
  sub(/ +$/, "", outcome)
  suite = name
  sub(/\..*$/, "", suite)
  if (!(suite in tests)) { order[++suites] = suite }
  tests[suite]++
  if (outcome == "Passed") {
    passed[suite]++
  } else if (outcome ~ /^(Skipped|Not Run \(Disabled\))/) {
    skipped[suite]++
  } else {
    failed[suite]++
    failures++
    flush_progress()
    printf "%-9s %s (%s s)\n", toupper(outcome), name, seconds
    fflush()
  }
  if (tty) { printf "\r[%d/%d] %s", done, total, suite; shown = 1; fflush() }
}
END {
  flush_progress()
  if (suites == 0) {
    print "no test ran; ctest said:"
    while ((getline l < logfile) > 0) print "  " l
    exit
  }
  for (i = 1; i <= suites; i++) {
    s = order[i]
    text = sprintf("%d passed", passed[s] + 0)
    if (failed[s]) text = text sprintf(", %d FAILED", failed[s])
    if (skipped[s]) text = text sprintf(", %d skipped", skipped[s])
    printf "  %-28s %s\n", s, text
  }
  for (s in skipped) skips += skipped[s]
  if (failures)
    printf "%d of %d tests failed%s; the whole output is in %s\n", failures, total,
      skips ? sprintf(", %d skipped", skips) : "", logfile
  else if (skips)
    printf "%d of %d tests passed, %d skipped; the whole output is in %s\n", total - skips, total, skips,
      logfile
  else
    printf "all %d tests passed; the whole output is in %s\n", total, logfile
}
