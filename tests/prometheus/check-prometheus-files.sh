#!/usr/bin/env bash
# Checks the example Prometheus files of data/prometheus/ with Prometheus's own promtool: the alerting rules load,
# their unit tests (sentrel-rules-test.yml) pass, and the scrape configuration is valid with its rule file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=$here/../../data/prometheus
if ! command -v promtool >/dev/null 2>&1; then
    echo "FAIL: promtool is missing (Debian package prometheus; scripts/deps.sh installs it)" >&2
    exit 1
fi
promtool check rules "$data/sentrel-rules.yml"
(cd "$here" && promtool test rules sentrel-rules-test.yml)
promtool check config "$data/sentrel-scrape.yml"
