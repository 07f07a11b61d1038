# Prints the directories this tclsh searches for packages, one a line.
puts [join $auto_path \n]
