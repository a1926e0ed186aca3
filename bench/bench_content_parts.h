#pragma once
// The two halves of bench_content, each printing its `ratio` line.

int RunExtractionBench();  // bench_content.cpp: ratio unzip_vs_cli
int RunCheckBench();       // bench_content_check.cpp: ratio check_vs_md5sum
