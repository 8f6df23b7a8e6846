Artist App For Sysop Sam
Sysop Sam's Real Name is: Sam ™deg†rd
Sysop Sam's Voice Phone Number is: +46 8 123 456
Sysop Sam's Data Phone Number is: +46 8 123 457
Sysop Sam's Was Born on : 1970-01-01
Sysop Sam is Living in: The West, Coast Region , , G”teborg, Sweden
Sysop Sam Wants His Initials to Be: AR
Sysop Sam's Past Affils Are: Alpha
Sysop Sam's Current Affils Are: Beta
Sysop Sam Ran His Board For: 3 Years
Sysop Sam Has Been BBSin' For: 12 Years
Sysop Sam's BBS Name is: The Lighthouse
Sysop Sam's Board is a Renegade Board
Sysop Sam's Board Supports The Other: FidoNet, AmigaNet
Sysop Sam's Board Has 2 GB Drive Space
Sysop Sam's Board Runs on a  Modem
Sysop Sam's Has 4 Nodes
Sysop Sam's Boards Nup is: sesame
Other Info...
open 24h


call, or write

fin
