"""The driver simulator's record (VOIP_DEVSIM_TRACE) as the tests read it: one JSON object per line.

voipd may be writing the file while a test reads it. The simulator writes each line with one write(2),
but a reader can still catch a long line half copied into the file: a last line without its newline is
not a record yet, and the next read finds it whole."""
import json
import pathlib


def records(path):
    """The whole lines of the record at `path` (none while the file does not exist), decoded."""
    try:
        data = pathlib.Path(path).read_bytes()
    except FileNotFoundError:
        return []
    whole = data[:data.rfind(b"\n") + 1]
    return [json.loads(line) for line in whole.decode().splitlines() if line]
