Artist App For Pixel Kid
Pixel Kid's Real Name is: Anna Berg
Pixel Kid's Voice Phone Number is: +41 44 123 45 67
Pixel Kid's Data Phone Number is: 
Pixel Kid's Was Born on : 12/03/1977
Pixel Kid is Living in: The Central Region , ZH, ZÅrich, Switzerland
Pixel Kid Wants His Initials to Be: AR
Pixel Kid's Past Affils Are: Fire, Ice
Pixel Kid's Current Affils Are: none
Pixel Kid Drew For: 4 Years
Pixel Kid Has Been BBSin' For: 6 Years
Pixel Kid Has Chose VGA
Other Info...
hello

quoted, with commas
bye


last
