"""The benchmark harness: builds, measurements and the report."""
