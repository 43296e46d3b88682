#!/usr/bin/env bash
# Every test ctest runs in the build folder goes through private-session.sh, so that a plain
# ctest reaches no sound server of the caller's session.
#     suites_session_test.sh BUILD_FOLDER SESSION_SCRIPT
set -euo pipefail
ctest --test-dir "$1" --show-only=json-v1 | /usr/bin/python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
outside = [test["name"] for test in tests if test.get("command", [""])[0] != sys.argv[1]]
if not tests or outside:
    sys.exit(f"FAIL: {len(outside)} of {len(tests)} tests run outside {sys.argv[1]}: "
             + " ".join(outside))
print(f"all {len(tests)} tests run through {sys.argv[1]}")
' "$2"
