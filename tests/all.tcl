# Runs every tcltest file of this folder, each in its own tclsh, and exits
# non-zero when any test fails or any file dies.
package require tcltest 2.5
namespace import ::tcltest::*
configure -testdir [file dirname [file normalize [info script]]] {*}$argv
if {[runAllTests]} {
    exit 1
}
