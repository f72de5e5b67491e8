#!/usr/bin/env bash
# `melt -query filter=tolvane` is YAML a parser reads, and says what the filter's own
# tables hold: the labels (as `tolvane info` prints them) less a leading mark the YAML
# writer cannot show, the ranges and the defaults.
# Usage: query_yaml.sh SYSTEM_MODULES libmlttolvane.so TOLVANE SCRATCH_FOLDER [PRELOAD [CASE]]
# PRELOAD: the sanitizers' runtime, which melt needs to load an instrumented filter.
set -u
modules=$1
filter=$2
tool=$3
failures=0
melt_env=()
if [ -n "${5:-}" ]; then
  # As in the other melt tests: with the runtime preloaded, plug-in folders that bind their
  # text domains while MLT scans them deadlock in glibc.
  melt_env=("LD_PRELOAD=$5" ASAN_OPTIONS=detect_leaks=0 LADSPA_PATH=/nonexistent
    MLT_FREI0R_PLUGIN_PATH=/nonexistent)
fi
setup() {
mkdir -p repository || exit 1
for module in "$modules"/*.so; do
  [ "$(basename "$module")" = libmlttolvane.so ] || ln -s "$module" repository/
done
ln -s "$filter" repository/libmlttolvane.so
env "${melt_env[@]}" MLT_REPOSITORY="$PWD/repository" timeout 120 melt -query filter=tolvane > query.yml 2> query.err || {
  echo "FAIL: melt -query: $(cat query.err)"
  exit 1
}
"$tool" info > info.txt || exit 1
}

# What the query says, checked by python3: check yaml|info
check() {
python3 - query.yml info.txt "$1" << 'PY' || failures=$((failures + 1))
import re, sys, yaml
try:
    meta = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))
except yaml.YAMLError as e:
    sys.exit('FAIL: not YAML: %s' % e)
if sys.argv[3] == 'yaml':
    if meta.get('identifier') != 'tolvane':
        sys.exit('FAIL: identifier %r, not tolvane' % meta.get('identifier'))
    sys.exit(0)
labels = {}
for line in open(sys.argv[2], encoding='utf-8'):
    m = re.match(r'\s+\d+\s+--(\S+)\s+"([^"]*)"\s+(?:(-?\d+) to (-?\d+), )?default (\S+)', line)
    if m:
        labels[m.group(1)] = m.group(2).rstrip(' ')
        labels[m.group(1) + ':range'] = (m.group(3), m.group(4), m.group(5))
params = {p['identifier']: p for p in meta['parameters']}
failures = []
def expect(what, got, want):
    if got != want:
        failures.append('%s: %r, not %r' % (what, got, want))
expect('identifier', meta['identifier'], 'tolvane')
expect('rect title', params['rect']['title'],
       ', '.join(labels[o] for o in ('start-x', 'start-y', 'width', 'height')))
expect('rect default', str(params['rect']['default']),
       ' '.join(labels[o + ':range'][2] for o in ('start-x', 'start-y', 'width', 'height')))
for o in ('apex-x', 'apex-y'):
    lo, hi, default = labels[o + ':range']
    expect(o + ' title', params[o]['title'], labels[o])
    expect(o + ' range', (params[o]['minimum'], params[o]['maximum']), (int(lo), int(hi)))
    expect(o + ' default', params[o]['default'], int(default))
    expect(o + ' unit', params[o]['unit'], 'percent')
# The checkbox "follow the sequence" is the property follow-sequence; sequence names the file.
for o, label in (('range-check', 'range-check'), ('spherical', 'spherical'),
                 ('follow-sequence', 'sequence')):
    expect(o + ' title', params[o]['title'], labels[label].lstrip('*'))
    expect(o + ' type', isinstance(params[o]['type'], str), True)
expect('sequence type', isinstance(params['sequence']['type'], str), True)
for f in failures:
    print('FAIL:', f)
sys.exit(1 if failures else 0)
PY
}

# A parser reads it, and it names the filter.
case_is_yaml() { check yaml; }
# The labels, ranges and defaults are those of the filter's own tables.
case_matches_info() { check info; }

. "$(dirname "$0")/../../tests/support/cases.sh"
run_cases "$4" "${@:6}"
