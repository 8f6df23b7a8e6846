Music App For Fade Out
Fade Out's Real Name is: Smith, John
Fade Out's Voice Phone Number is: +1 212 555 0100
Fade Out's Data Phone Number is: +1 212 555 0101
Fade Out's Was Born on : 
Fade Out is Living in: The East Region , NY, New York, USA
Fade Out Wants His Initials to Be: MX
Fade Out's Past Affils Are: Legend, Crest
Fade Out's Current Affils Are: none
Fade Out Tracked For: 5 Years
Fade Out Has Been BBSin' For: 10 Years
Fade Out Tracks Caf‚ Jazz MuZiK
Other Info...
MOD, S3M, XM
MOD and XM
tracker: FT2



bye
