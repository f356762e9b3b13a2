#!/bin/sh
# Runs plot_report_test.py with a Python that has matplotlib: the first
# python3 on the PATH, or Debian's /usr/bin/python3, where the
# python3-matplotlib package installs it. Exit status 77 (skipped) when none.
for py in python3 /usr/bin/python3; do
  if command -v "$py" >/dev/null 2>&1 && "$py" -c 'import matplotlib' >/dev/null 2>&1; then
    exec "$py" "$(dirname "$0")/plot_report_test.py" "$@"
  fi
done
echo "SKIPPED: no python3 with matplotlib (Debian: apt-get install python3-matplotlib)"
exit 77
