# Front-codes a sorted word list, one word a line: each line becomes one
# digit, how many letters it shares with the word before (at most 9), and
# the rest of the word (game/dictionary.cpp reads it back).
{
  n = 0
  while (n < 9 && n < length(prev) && substr(prev, n + 1, 1) == substr($0, n + 1, 1)) n++
  print n substr($0, n + 1)
  prev = $0
}
