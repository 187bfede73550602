#!/bin/bash
# The demo's steps, run inside private namespaces: $1 is the build folder.
set -euo pipefail
echo "The engine is built in $1; its demo steps come with the engine."
